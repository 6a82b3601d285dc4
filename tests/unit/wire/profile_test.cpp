#include "wire/profile.h"

#include <gtest/gtest.h>

namespace quorvel::wire {
namespace {

TEST(BridgeProfile, SanitisesTheVariable) {
  struct Case {
    const char* name;
    std::optional<std::string> raw;
    std::string want;
  };
  const Case cases[] = {
      {"unset", std::nullopt, "default"},
      {"empty", "", "default"},
      {"not Unicode", "a\xFF", "default"},
      {"kept as is", "Work-Profile_2", "Work-Profile_2"},
      {"blank and dot", "Work Profile.2", "Work_Profile_2"},
      {"three non-ASCII letters", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "___"},
      {"nothing trimmed", " x ", "_x_"},
      {"path characters", "../a\\b", "___a_b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bridge_profile_from(c.raw), c.want);
  }
}

}  // namespace
}  // namespace quorvel::wire
