#include "wire/errors.h"

#include <gtest/gtest.h>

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
}

TEST(FaultDomains, AForeignNameFallsBackToTheCodesDomain) {
  CompanionError error(ErrorCode::kStorageFull, "full");
  error.fault_domain = "Core";
  EXPECT_EQ(resolve_fault_domain(error), FaultDomain::kExternal);
  error.fault_domain = "unknown";
  EXPECT_EQ(resolve_fault_domain(error), FaultDomain::kUnknown);
  CompanionError foreign("EXTENSION_SAID_SO", "x");
  EXPECT_EQ(resolve_fault_domain(foreign), FaultDomain::kUnknown);
}

}  // namespace
}  // namespace quorvel::wire
