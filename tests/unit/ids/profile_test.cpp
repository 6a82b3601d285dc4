#include "ids/profile.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace quorvel::ids {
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

TEST(HomeDirectory, UserProfileElseHome) {
  using Env = std::map<std::string, std::string, std::less<>>;
  struct Case {
    const char* name;
    Env env;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"both", {{"USERPROFILE", "C:\\Users\\ann"}, {"HOME", "/home/ann"}}, "C:\\Users\\ann"},
      {"HOME only", {{"HOME", "/home/ann"}}, "/home/ann"},
      {"an empty USERPROFILE still counts", {{"USERPROFILE", ""}, {"HOME", "/home/ann"}}, ""},
      {"an empty HOME counts", {{"HOME", ""}}, ""},
      {"neither", {{"HOMEPATH", "\\Users\\ann"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto get = [&](std::string_view name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(home_directory_from(get), c.want);
  }
}

}  // namespace
}  // namespace quorvel::ids
