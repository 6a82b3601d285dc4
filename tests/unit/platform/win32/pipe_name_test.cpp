#include "platform/win32/pipe_name.h"

#include <gtest/gtest.h>

#include "ids/profile.h"

namespace quorvel::platform::win32 {
namespace {

// From the environment's raw profile value to the pipe a host of that user serves.
TEST(BridgePipeName, CarriesTheUserAndTheProfile) {
  struct Case {
    const char* name;
    std::string sid;
    std::optional<std::string> raw_profile;
    std::string want;
  };
  const std::string user = "S-1-5-21-3623811015-3361044348-30300820-1013";
  const Case cases[] = {
      {"unset profile", user, std::nullopt,
       "\\\\.\\pipe\\quorvel-browser-S-1-5-21-3623811015-3361044348-30300820-1013-default"},
      {"sanitised profile", user, "Work Profile.2",
       "\\\\.\\pipe\\quorvel-browser-S-1-5-21-3623811015-3361044348-30300820-1013-Work_Profile_2"},
      {"non-ASCII profile", user, "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80",
       "\\\\.\\pipe\\quorvel-browser-S-1-5-21-3623811015-3361044348-30300820-1013-___"},
      {"another user, same profile", "S-1-5-21-1-2-3-1001", "default",
       "\\\\.\\pipe\\quorvel-browser-S-1-5-21-1-2-3-1001-default"},
      {"a well-known SID", "S-1-5-18", "default", "\\\\.\\pipe\\quorvel-browser-S-1-5-18-default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bridge_pipe_path(c.sid, ids::bridge_profile_from(c.raw_profile)), c.want);
  }
}

}  // namespace
}  // namespace quorvel::platform::win32
