#include "install/wsl.h"

#include <gtest/gtest.h>

#include "fakes/install_fakes.h"

namespace quorvel::install {
namespace {

using fakes::FakeEnvironment;

TEST(WslMountPath, DriveLettersOnly) {
  struct Case {
    std::string_view windows;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Quorvel\\quorvel-companion.exe",
       "/mnt/c/Program Files/Quorvel/quorvel-companion.exe"},
      {"d:/Tools/q.exe", "/mnt/d/Tools/q.exe"},
      {"Z:\\tmp\\it's $HOME \xC3\xAB\\q.exe", "/mnt/z/tmp/it's $HOME \xC3\xAB/q.exe"},
      {"C:\\", "/mnt/c/"},
      {"\\\\server\\share\\q.exe", std::nullopt},
      {"\\\\?\\C:\\q.exe", std::nullopt},
      {"C:q.exe", std::nullopt},
      {"q.exe", std::nullopt},
      {"1:\\q.exe", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windows);
    EXPECT_EQ(wsl_mount_path(c.windows), c.want);
  }
}

TEST(Wsl, TellsFromTheVariableWslSets) {
  EXPECT_FALSE(is_wsl(FakeEnvironment{}));
  EXPECT_FALSE(is_wsl(FakeEnvironment{{"WSL_DISTRO_NAME", ""}}));
  EXPECT_EQ(wsl_note(FakeEnvironment{{"HOME", "/home/ann"}}), "");
  const FakeEnvironment wsl = {{"WSL_DISTRO_NAME", "Ubuntu-24.04"}};
  EXPECT_TRUE(is_wsl(wsl));
  const std::string note = wsl_note(wsl);
  EXPECT_TRUE(
      note.starts_with("This runs inside WSL (Ubuntu-24.04), but the browser runs on "
                       "Windows"))
      << note;
  EXPECT_NE(note.find("quorvel-companion.exe install-host"), std::string::npos);
  EXPECT_NE(note.find("quorvel-companion.exe agent-config"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::install
