// Who may replace a program that every user of the computer runs.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

TEST(OnlyAdministratorsCanReplace, JudgesTheFileAndEveryFolderAbove) {
  if (::geteuid() != 0) GTEST_SKIP() << "the files must belong to root";
  std::string pattern = (fs::temp_directory_path() / "rights-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path top = pattern;
  const fs::path program = top / "bin" / "program";
  fs::create_directories(program.parent_path());
  std::ofstream(program) << "#!/bin/sh\n";

  struct Case {
    const char* name;
    mode_t top_mode;
    mode_t program_mode;
    uid_t program_owner;
    bool want;
  };
  const Case cases[] = {
      {"root's, written by no one else", 0755, 0755, 0, true},
      // /tmp: others may add entries, but not rename or remove root's.
      {"below a sticky folder that others may write", 01777, 0755, 0, true},
      {"below a folder that others may write", 0777, 0755, 0, false},
      {"below a sticky folder, the file writable by others", 01777, 0777, 0, false},
      {"below a sticky folder, the file another user's", 01777, 0755, 65534, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chmod(top.c_str(), c.top_mode), 0);
    ASSERT_EQ(::chmod(program.c_str(), c.program_mode), 0);
    ASSERT_EQ(::chown(program.c_str(), c.program_owner, 0), 0);
    EXPECT_EQ(only_administrators_can_replace(program.string()), c.want);
  }
  // A sticky bit on the file itself protects nothing.
  ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
  ASSERT_EQ(::chown(program.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(program.c_str(), 01777), 0);
  EXPECT_FALSE(only_administrators_can_replace(program.string()));
  EXPECT_FALSE(only_administrators_can_replace((top / "missing").string()));
  fs::remove_all(top);
}

}  // namespace
}  // namespace quorvel::platform
