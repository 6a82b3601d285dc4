// Failures as values, shared by every role: `CompanionError` with a code from the closed
// `ErrorCode` list, the fault domains, and the messages that more than one role writes or
// recognises. Turning an error into a failed "tools/call" result is the MCP server's business
// (mcp/tool_error.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
};
inline constexpr std::size_t kErrorCodeCount = 70;

[[nodiscard]] std::string_view error_code_name(ErrorCode code);
[[nodiscard]] FaultDomain error_code_domain(ErrorCode code);
// The code with this exact name, if the list has one.
[[nodiscard]] std::optional<ErrorCode> find_error_code(std::string_view name);

// The host's EXTENSION_OFFLINE message while the extension has not completed its handshake.
inline constexpr char kExtensionNotConnectedMessage[] =
    "Open the Quorvel extension popup and connect the browser bridge.";
// EXTENSION_OFFLINE when no answer came in time: the host's after its wait, the bridge
// client's after its own.
inline constexpr char kNoAnswerMessage[] = "Browser extension did not respond.";
// The bridge client's EXTENSION_OFFLINE when there is no host to talk to.
inline constexpr char kOfflineMessage[] =
    "Browser extension is offline. Open the Quorvel extension popup and connect the bridge.";
// The message that replaces those of unknown and internal errors.
inline constexpr std::string_view kInternalErrorMessage =
    "Quorvel could not complete the operation.";

struct CompanionError {
  // Normally an `ErrorCode` name; a code received from the extension is carried unchanged and
  // judged only when the error is shown.
  std::string code;
  std::string message;
  std::optional<std::string> fault_domain;
  Json details = Json::object();

  CompanionError(std::string code_text, std::string message_text,
                 Json details_object = Json::object())
      : code(std::move(code_text)),
        message(std::move(message_text)),
        details(std::move(details_object)) {}
  CompanionError(ErrorCode error_code, std::string message_text,
                 Json details_object = Json::object())
      : CompanionError(std::string(error_code_name(error_code)), std::move(message_text),
                       std::move(details_object)) {}

  // Marks the error as the core's own.
  CompanionError&& core() && {
    fault_domain = "core";
    return std::move(*this);
  }
  CompanionError&& with_domain(FaultDomain domain) && {
    fault_domain = std::string(fault_domain_name(domain));
    return std::move(*this);
  }
};

// The explicit domain when it names one of the four, else the domain of the code; "unknown"
// for a code outside the list.
[[nodiscard]] FaultDomain resolve_fault_domain(const CompanionError& error);

}  // namespace quorvel::wire
