// Failures as values, shared by every role: `CompanionError` with a code from the closed
// `ErrorCode` list, the fault domains, the causes of a failed bridge call, and the messages
// that more than one role writes or recognises; `Expected<T>`, a value or such an error.
// Turning an error into a failed "tools/call" result is the MCP server's business
// (mcp/tool_error.h).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/json.h"

namespace quorvel::wire {

enum class FaultDomain : std::uint8_t { kCore, kEdge, kExternal, kUnknown };

[[nodiscard]] std::string_view fault_domain_name(FaultDomain domain);

// The closed list of error codes, in alphabetical order of their names.
enum class ErrorCode : std::uint8_t {
  kActiveMcpClients,
  kAlreadyExists,
  kAnchorStale,
  kBridgeProtocolMismatch,
  kCommentAlreadyProcessed,
  kCommentBusy,
  kCommentNotFound,
  kCommentNotSendable,
  kConflict,
  kDataLayoutMigrationRequired,
  kDataLayoutMismatch,
  kDataMigrationInvalid,
  kDecisionConflict,
  kDocumentExists,
  kDocumentNotFound,
  kEditRequiresUnannotatedDocument,
  kExtensionOffline,
  kExtensionOperationFailed,
  kFolderAmbiguous,
  kFolderNotEmpty,
  kFolderNotFound,
  kForbidden,
  kHostOutdated,
  kInternalError,
  kInvalidCursor,
  kInvalidInput,
  kInvalidRange,
  kInvalidResponse,
  kIoError,
  kLimitExceeded,
  kLocalServerBuildMismatch,
  kLocalServerProtocolMismatch,
  kLocalServerRequestFailed,
  kLocalServerRuntimeMissing,
  kLocalServerSessionFailed,
  kLocalServerStartTimeout,
  kLocalServerUnavailable,
  kLocalServerVersionMismatch,
  kMethodNotFound,
  kNetworkUnavailable,
  kOperationIdConflict,
  kOverlappingSuggestion,
  kPermissionDenied,
  kPluginUpgradeRequired,
  kPortInUse,
  kRequestFailed,
  kRequestTooLarge,
  kResultTooLarge,
  kRuntimeAssetsInvalid,
  kRuntimeInstallConflict,
  kRuntimeIntegrityFailed,
  kSendConflict,
  kSendNotFound,
  kServiceAlreadyRunning,
  kServiceDraining,
  kServiceRestartConflict,
  kServiceStateUncertain,
  kServiceStopping,
  kSessionUnavailable,
  kSqliteBusy,
  kSqliteLocked,
  kStorageFull,
  kSuggestionNotFound,
  kTreeConflict,
  kUnauthorized,
  kUnavailable,
  kUnsupportedSchema,
  kUpdateCompanion,
  kUpdateExtension,
  kVersionConflict,
  // Not in the list: a code the extension sent that is not ours. The error keeps its text
  // (CompanionError::foreign_code); it is shown as INTERNAL_ERROR, in the domain "unknown".
  kForeign,
};
inline constexpr std::size_t kErrorCodeCount = 70;  // the listed codes; kForeign is none of them

// The name of a listed code; empty for kForeign.
[[nodiscard]] std::string_view error_code_name(ErrorCode code);
// The domain of a listed code; "unknown" for kForeign.
[[nodiscard]] FaultDomain error_code_domain(ErrorCode code);
// The listed code with this exact name, if there is one.
[[nodiscard]] std::optional<ErrorCode> find_error_code(std::string_view name);

// The host's EXTENSION_OFFLINE message while the extension has not completed its handshake.
inline constexpr char kExtensionNotConnectedMessage[] =
    "Open the Quorvel extension popup and connect the browser bridge.";
// EXTENSION_OFFLINE when no answer came in time: the host's after its wait, the bridge
// client's after its own.
inline constexpr char kNoAnswerMessage[] = "Browser extension did not respond.";
// The message that replaces those of unknown and internal errors.
inline constexpr std::string_view kInternalErrorMessage =
    "Quorvel could not complete the operation.";
// How the argument pre-check's messages begin; an INVALID_INPUT that the extension words so
// is shown in their form too.
inline constexpr std::string_view kArgumentCheckPrefix = "Input validation error";

// Why a bridge call brought back no answer of the extension's own. The bridge client reports
// the cause (the host answers kNotConnected and kNoAnswer itself, with the messages above);
// its words are chosen where the error is shown (`shown_message`).
enum class BridgeFailure : std::uint8_t {
  kNoHost,             // nothing to connect to, the request not written, or closed unanswered
  kNoAnswer,           // nothing came back in time: the client's wait or the host's
  kNotConnected,       // the host runs; the extension has not completed its handshake
  kMalformedResponse,  // the line unreadable, not UTF-8 or JSON, another ID, or no outcome
  kMalformedError,     // an "error" that is not an object with string "code" and "message"
  kTooLarge,           // the response line is longer than the client takes
  kNoThread,           // no thread could be started for the call: the role ends the process
};

// The code and the words of each cause.
[[nodiscard]] ErrorCode bridge_failure_code(BridgeFailure failure);
[[nodiscard]] std::string_view bridge_failure_words(BridgeFailure failure);

struct CompanionError {
  ErrorCode code;
  // The raiser's words (for kNoThread, the system's); empty where the cause says it all.
  std::string message;
  std::optional<FaultDomain> fault_domain;
  Json details = Json::object();
  // The code's text when `code` is kForeign.
  std::string foreign_code;
  // Set when the bridge brought back no answer of the extension's.
  std::optional<BridgeFailure> bridge_failure;
  // Made by the argument pre-check (or worded like it by the extension): shown in the short
  // form, as its message alone.
  bool argument_check = false;

  CompanionError(ErrorCode error_code, std::string message_text,
                 Json details_object = Json::object())
      : code(error_code), message(std::move(message_text)), details(std::move(details_object)) {}

  // A bridge call that brought back no answer, for `failure`.
  [[nodiscard]] static CompanionError bridge(BridgeFailure failure,
                                             std::string system_message = {});
  // An error the way the host or the extension reported it on the bridge: a code that is not
  // ours is kept as kForeign with its text, and the host's own answers and the pre-check's
  // wording are recognised, so that they are shown as if they had been made here.
  [[nodiscard]] static CompanionError reported(std::string code_text, std::string message_text);

  CompanionError&& with_domain(FaultDomain domain) && {
    fault_domain = domain;
    return std::move(*this);
  }
};

// The code as text: its name, or the foreign code as it came.
[[nodiscard]] std::string_view code_text(const CompanionError& error);
// The words to show: the cause's for a bridge failure (with the system's after them for
// kNoThread), otherwise the message as raised.
[[nodiscard]] std::string shown_message(const CompanionError& error);

// The explicit domain when there is one, else the domain of the code ("unknown" for a
// foreign code).
[[nodiscard]] FaultDomain resolve_fault_domain(const CompanionError& error);

}  // namespace quorvel::wire

namespace quorvel {

// A value, or the CompanionError that took its place.
template <typename T>
using Expected = std::expected<T, wire::CompanionError>;

// The error of a failed step, passed up unchanged by a caller that returns another value.
template <typename T>
[[nodiscard]] std::unexpected<wire::CompanionError> pass_up(Expected<T>& failed) {
  return std::unexpected(std::move(failed.error()));
}

}  // namespace quorvel
