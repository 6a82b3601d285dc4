#include "wire/errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvel::wire {
namespace {

TEST(ErrorCodes, NamesAndDomainsRoundTrip) {
  int per_domain[4] = {};
  for (std::size_t i = 0; i < kErrorCodeCount; ++i) {
    const auto code = static_cast<ErrorCode>(i);
    const auto found = find_error_code(error_code_name(code));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, code);
    ++per_domain[static_cast<int>(error_code_domain(code))];
  }
  EXPECT_EQ(per_domain[0], 26);  // core
  EXPECT_EQ(per_domain[1], 22);  // edge
  EXPECT_EQ(per_domain[2], 10);  // external
  EXPECT_EQ(per_domain[3], 12);  // unknown
  EXPECT_EQ(error_code_name(ErrorCode::kActiveMcpClients), "ACTIVE_MCP_CLIENTS");
  EXPECT_EQ(error_code_name(ErrorCode::kVersionConflict), "VERSION_CONFLICT");
  EXPECT_FALSE(find_error_code("invalid_input").has_value());
  EXPECT_FALSE(find_error_code("").has_value());
  EXPECT_FALSE(find_error_code("ZZZ").has_value());
  // The foreign case is none of the list.
  EXPECT_EQ(static_cast<std::size_t>(ErrorCode::kForeign), kErrorCodeCount);
  EXPECT_EQ(error_code_name(ErrorCode::kForeign), "");
  EXPECT_EQ(error_code_domain(ErrorCode::kForeign), FaultDomain::kUnknown);
}

TEST(FaultDomains, AnExplicitDomainWinsOverTheCodes) {
  CompanionError error(ErrorCode::kStorageFull, "full");
  EXPECT_EQ(resolve_fault_domain(error), FaultDomain::kExternal);
  EXPECT_EQ(resolve_fault_domain(
                CompanionError(ErrorCode::kStorageFull, "full").with_domain(FaultDomain::kCore)),
            FaultDomain::kCore);
  EXPECT_EQ(resolve_fault_domain(
                CompanionError(ErrorCode::kInvalidInput, "x").with_domain(FaultDomain::kEdge)),
            FaultDomain::kEdge);
  EXPECT_EQ(resolve_fault_domain(CompanionError::reported("EXTENSION_SAID_SO", "x")),
            FaultDomain::kUnknown);
}

// Every cause with the code it carries and the words it is shown with.
TEST(BridgeFailures, EachCauseHasItsCodeAndWords) {
  struct Case {
    BridgeFailure failure;
    ErrorCode code;
    std::string words;
  };
  const Case cases[] = {
      {BridgeFailure::kNoHost, ErrorCode::kExtensionOffline,
       "Browser extension is offline. Open the Quorvel extension popup and connect the bridge."},
      {BridgeFailure::kNoAnswer, ErrorCode::kExtensionOffline,
       "Browser extension did not respond."},
      {BridgeFailure::kNotConnected, ErrorCode::kExtensionOffline,
       "Open the Quorvel extension popup and connect the browser bridge."},
      {BridgeFailure::kMalformedResponse, ErrorCode::kInvalidResponse, "Invalid bridge response"},
      {BridgeFailure::kMalformedError, ErrorCode::kInvalidResponse, "Invalid bridge error"},
      {BridgeFailure::kTooLarge, ErrorCode::kResultTooLarge,
       "Browser bridge response is too large."},
      {BridgeFailure::kNoThread, ErrorCode::kInternalError, "cannot start a bridge call thread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const CompanionError error = CompanionError::bridge(c.failure);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.bridge_failure, c.failure);
    EXPECT_EQ(shown_message(error), c.words);
    EXPECT_FALSE(error.fault_domain.has_value());
    EXPECT_EQ(error.details, Json::object());
  }
  // The system's words follow the cause's.
  EXPECT_EQ(shown_message(CompanionError::bridge(BridgeFailure::kNoThread, "Resource busy")),
            "cannot start a bridge call thread: Resource busy");
}

// What an error reported on the bridge becomes: the code parsed, a foreign one kept as text,
// the host's own answers recognised as their causes, the pre-check's wording as its form.
TEST(ReportedErrors, AreReadIntoTypes) {
  struct Case {
    std::string code, message;
    ErrorCode want_code;
    std::string want_code_text;
    std::optional<BridgeFailure> failure;
    bool argument_check;
  };
  const Case cases[] = {
      {"DOCUMENT_NOT_FOUND", "gone", ErrorCode::kDocumentNotFound, "DOCUMENT_NOT_FOUND",
       std::nullopt, false},
      {"SOMETHING_NEW", "m", ErrorCode::kForeign, "SOMETHING_NEW", std::nullopt, false},
      {"", "m", ErrorCode::kForeign, "", std::nullopt, false},
      {"EXTENSION_OFFLINE", "Open the Quorvel extension popup and connect the browser bridge.",
       ErrorCode::kExtensionOffline, "EXTENSION_OFFLINE", BridgeFailure::kNotConnected, false},
      {"EXTENSION_OFFLINE", "Browser extension did not respond.", ErrorCode::kExtensionOffline,
       "EXTENSION_OFFLINE", BridgeFailure::kNoAnswer, false},
      {"EXTENSION_OFFLINE",
       "Browser extension is offline. Open the Quorvel extension popup and connect the bridge.",
       ErrorCode::kExtensionOffline, "EXTENSION_OFFLINE", BridgeFailure::kNoHost, false},
      {"EXTENSION_OFFLINE", "Browser extension did not respond", ErrorCode::kExtensionOffline,
       "EXTENSION_OFFLINE", std::nullopt, false},
      {"INVALID_RESPONSE", "Invalid bridge response", ErrorCode::kInvalidResponse,
       "INVALID_RESPONSE", std::nullopt, false},
      {"REQUEST_FAILED", "Browser extension did not respond.", ErrorCode::kRequestFailed,
       "REQUEST_FAILED", std::nullopt, false},
      {"INVALID_INPUT", "Input validation error: their words", ErrorCode::kInvalidInput,
       "INVALID_INPUT", std::nullopt, true},
      {"INVALID_INPUT", "input validation error: their words", ErrorCode::kInvalidInput,
       "INVALID_INPUT", std::nullopt, false},
      {"INVALID_CURSOR", "Input validation error: x", ErrorCode::kInvalidCursor, "INVALID_CURSOR",
       std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + " " + c.message);
    const CompanionError error = CompanionError::reported(c.code, c.message);
    EXPECT_EQ(error.code, c.want_code);
    EXPECT_EQ(code_text(error), c.want_code_text);
    EXPECT_EQ(error.bridge_failure, c.failure);
    EXPECT_EQ(error.argument_check, c.argument_check);
    EXPECT_EQ(shown_message(error), c.message);
  }
}

}  // namespace
}  // namespace quorvel::wire
