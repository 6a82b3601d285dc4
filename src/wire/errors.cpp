#include "wire/errors.h"

#include <algorithm>
#include <array>

namespace quorvel::wire {
namespace {

struct CodeInfo {
  ErrorCode code;
  std::string_view name;
  FaultDomain domain;
};

using enum ErrorCode;
using enum FaultDomain;

constexpr std::array<CodeInfo, kErrorCodeCount> kCodes{{
    {kActiveMcpClients, "ACTIVE_MCP_CLIENTS", kUnknown},
    {kAlreadyExists, "ALREADY_EXISTS", kUnknown},
    {kAnchorStale, "ANCHOR_STALE", kCore},
    {kBridgeProtocolMismatch, "BRIDGE_PROTOCOL_MISMATCH", kEdge},
    {kCommentAlreadyProcessed, "COMMENT_ALREADY_PROCESSED", kCore},
    {kCommentBusy, "COMMENT_BUSY", kCore},
    {kCommentNotFound, "COMMENT_NOT_FOUND", kCore},
    {kCommentNotSendable, "COMMENT_NOT_SENDABLE", kCore},
    {kConflict, "CONFLICT", kCore},
    {kDataLayoutMigrationRequired, "DATA_LAYOUT_MIGRATION_REQUIRED", kCore},
    {kDataLayoutMismatch, "DATA_LAYOUT_MISMATCH", kCore},
    {kDataMigrationInvalid, "DATA_MIGRATION_INVALID", kCore},
    {kDecisionConflict, "DECISION_CONFLICT", kCore},
    {kDocumentExists, "DOCUMENT_EXISTS", kCore},
    {kDocumentNotFound, "DOCUMENT_NOT_FOUND", kCore},
    {kEditRequiresUnannotatedDocument, "EDIT_REQUIRES_UNANNOTATED_DOCUMENT", kCore},
    {kExtensionOffline, "EXTENSION_OFFLINE", kEdge},
    {kExtensionOperationFailed, "EXTENSION_OPERATION_FAILED", kEdge},
    {kFolderAmbiguous, "FOLDER_AMBIGUOUS", kCore},
    {kFolderNotEmpty, "FOLDER_NOT_EMPTY", kCore},
    {kFolderNotFound, "FOLDER_NOT_FOUND", kCore},
    {kForbidden, "FORBIDDEN", kEdge},
    {kHostOutdated, "HOST_OUTDATED", kEdge},
    {kInternalError, "INTERNAL_ERROR", kUnknown},
    {kInvalidCursor, "INVALID_CURSOR", kEdge},
    {kInvalidInput, "INVALID_INPUT", kCore},
    {kInvalidRange, "INVALID_RANGE", kCore},
    {kInvalidResponse, "INVALID_RESPONSE", kEdge},
    {kIoError, "IO_ERROR", kExternal},
    {kLimitExceeded, "LIMIT_EXCEEDED", kEdge},
    {kLocalServerBuildMismatch, "LOCAL_SERVER_BUILD_MISMATCH", kEdge},
    {kLocalServerProtocolMismatch, "LOCAL_SERVER_PROTOCOL_MISMATCH", kEdge},
    {kLocalServerRequestFailed, "LOCAL_SERVER_REQUEST_FAILED", kEdge},
    {kLocalServerRuntimeMissing, "LOCAL_SERVER_RUNTIME_MISSING", kUnknown},
    {kLocalServerSessionFailed, "LOCAL_SERVER_SESSION_FAILED", kEdge},
    {kLocalServerStartTimeout, "LOCAL_SERVER_START_TIMEOUT", kExternal},
    {kLocalServerUnavailable, "LOCAL_SERVER_UNAVAILABLE", kExternal},
    {kLocalServerVersionMismatch, "LOCAL_SERVER_VERSION_MISMATCH", kEdge},
    {kMethodNotFound, "METHOD_NOT_FOUND", kEdge},
    {kNetworkUnavailable, "NETWORK_UNAVAILABLE", kExternal},
    {kOperationIdConflict, "OPERATION_ID_CONFLICT", kCore},
    {kOverlappingSuggestion, "OVERLAPPING_SUGGESTION", kCore},
    {kPermissionDenied, "PERMISSION_DENIED", kExternal},
    {kPluginUpgradeRequired, "PLUGIN_UPGRADE_REQUIRED", kEdge},
    {kPortInUse, "PORT_IN_USE", kExternal},
    {kRequestFailed, "REQUEST_FAILED", kEdge},
    {kRequestTooLarge, "REQUEST_TOO_LARGE", kEdge},
    {kResultTooLarge, "RESULT_TOO_LARGE", kEdge},
    {kRuntimeAssetsInvalid, "RUNTIME_ASSETS_INVALID", kUnknown},
    {kRuntimeInstallConflict, "RUNTIME_INSTALL_CONFLICT", kUnknown},
    {kRuntimeIntegrityFailed, "RUNTIME_INTEGRITY_FAILED", kUnknown},
    {kSendConflict, "SEND_CONFLICT", kCore},
    {kSendNotFound, "SEND_NOT_FOUND", kCore},
    {kServiceAlreadyRunning, "SERVICE_ALREADY_RUNNING", kUnknown},
    {kServiceDraining, "SERVICE_DRAINING", kEdge},
    {kServiceRestartConflict, "SERVICE_RESTART_CONFLICT", kUnknown},
    {kServiceStateUncertain, "SERVICE_STATE_UNCERTAIN", kUnknown},
    {kServiceStopping, "SERVICE_STOPPING", kUnknown},
    {kSessionUnavailable, "SESSION_UNAVAILABLE", kUnknown},
    {kSqliteBusy, "SQLITE_BUSY", kExternal},
    {kSqliteLocked, "SQLITE_LOCKED", kExternal},
    {kStorageFull, "STORAGE_FULL", kExternal},
    {kSuggestionNotFound, "SUGGESTION_NOT_FOUND", kCore},
    {kTreeConflict, "TREE_CONFLICT", kCore},
    {kUnauthorized, "UNAUTHORIZED", kEdge},
    {kUnavailable, "UNAVAILABLE", kExternal},
    {kUnsupportedSchema, "UNSUPPORTED_SCHEMA", kCore},
    {kUpdateCompanion, "UPDATE_COMPANION", kEdge},
    {kUpdateExtension, "UPDATE_EXTENSION", kEdge},
    {kVersionConflict, "VERSION_CONFLICT", kCore},
}};

// The table is indexed by the enum and searched by name, so both orders must hold.
constexpr bool table_is_consistent() {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (static_cast<std::size_t>(kCodes[i].code) != i) return false;
    if (i > 0 && !(kCodes[i - 1].name < kCodes[i].name)) return false;
  }
  return true;
}
static_assert(table_is_consistent());

constexpr std::array<std::string_view, 4> kDomainNames{"core", "edge", "external", "unknown"};

struct FailureInfo {
  BridgeFailure failure;
  ErrorCode code;
  std::string_view words;
};

constexpr std::array<FailureInfo, 7> kFailures{{
    {BridgeFailure::kNoHost, kExtensionOffline,
     "Browser extension is offline. Open the Quorvel extension popup and connect the bridge."},
    {BridgeFailure::kNoAnswer, kExtensionOffline, kNoAnswerMessage},
    {BridgeFailure::kNotConnected, kExtensionOffline, kExtensionNotConnectedMessage},
    {BridgeFailure::kMalformedResponse, kInvalidResponse, "Invalid bridge response"},
    {BridgeFailure::kMalformedError, kInvalidResponse, "Invalid bridge error"},
    {BridgeFailure::kTooLarge, kResultTooLarge, "Browser bridge response is too large."},
    {BridgeFailure::kNoThread, kInternalError, "cannot start a bridge call thread"},
}};

constexpr bool failures_in_order() {
  for (std::size_t i = 0; i < kFailures.size(); ++i) {
    if (static_cast<std::size_t>(kFailures[i].failure) != i) return false;
  }
  return true;
}
static_assert(failures_in_order());

const FailureInfo& info(BridgeFailure failure) {
  return kFailures[static_cast<std::size_t>(failure)];
}

}  // namespace

std::string_view fault_domain_name(FaultDomain domain) {
  return kDomainNames[static_cast<std::size_t>(domain)];
}

std::string_view error_code_name(ErrorCode code) {
  if (code == kForeign) return {};
  return kCodes[static_cast<std::size_t>(code)].name;
}

FaultDomain error_code_domain(ErrorCode code) {
  if (code == kForeign) return kUnknown;
  return kCodes[static_cast<std::size_t>(code)].domain;
}

std::optional<ErrorCode> find_error_code(std::string_view name) {
  const auto it =
      std::lower_bound(kCodes.begin(), kCodes.end(), name,
                       [](const CodeInfo& info, std::string_view key) { return info.name < key; });
  if (it == kCodes.end() || it->name != name) return std::nullopt;
  return it->code;
}

ErrorCode bridge_failure_code(BridgeFailure failure) {
  return info(failure).code;
}

std::string_view bridge_failure_words(BridgeFailure failure) {
  return info(failure).words;
}

CompanionError CompanionError::bridge(BridgeFailure failure, std::string system_message) {
  CompanionError error(bridge_failure_code(failure), std::move(system_message));
  error.bridge_failure = failure;
  return error;
}

CompanionError CompanionError::reported(std::string code_text, std::string message_text) {
  const std::optional<ErrorCode> known = find_error_code(code_text);
  if (!known) {
    CompanionError error(kForeign, std::move(message_text));
    error.foreign_code = std::move(code_text);
    return error;
  }
  // The host's own EXTENSION_OFFLINE answers (and the client's, should they come back) are
  // their causes.
  for (const FailureInfo& cause : kFailures) {
    if (*known == kExtensionOffline && cause.code == kExtensionOffline &&
        cause.words == message_text) {
      return bridge(cause.failure);
    }
  }
  CompanionError error(*known, std::move(message_text));
  error.argument_check = *known == kInvalidInput && error.message.starts_with(kArgumentCheckPrefix);
  return error;
}

std::string_view code_text(const CompanionError& error) {
  return error.code == kForeign ? std::string_view(error.foreign_code)
                                : error_code_name(error.code);
}

std::string shown_message(const CompanionError& error) {
  if (!error.bridge_failure) return error.message;
  std::string text(bridge_failure_words(*error.bridge_failure));
  if (!error.message.empty()) {
    text += ": ";
    text += error.message;
  }
  return text;
}

FaultDomain resolve_fault_domain(const CompanionError& error) {
  return error.fault_domain.value_or(error_code_domain(error.code));
}

}  // namespace quorvel::wire
