#include "platform/path.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::platform {
namespace {

TEST(Paths, Join) {
  constexpr PathStyle kWin = PathStyle::kWindows;
  constexpr PathStyle kPosix = PathStyle::kPosix;
  struct Case {
    std::string_view base, name;
    PathStyle style;
    std::string_view want;
  };
  const Case cases[] = {
      {"C:\\a", "b", kWin, "C:\\a\\b"},
      {"C:\\a\\", "b", kWin, "C:\\a\\b"},
      {"C:\\a/", "b", kWin, "C:\\a/b"},
      {"C:\\Users\\ann", "AppData/Local", kWin, "C:\\Users\\ann\\AppData/Local"},
      {"", "b", kWin, "b"},
      // A bare drive names the drive's current folder: no separator goes in.
      {"C:", "x", kWin, "C:x"},
      {"z:", "x", kWin, "z:x"},
      {"C:\\", "x", kWin, "C:\\x"},
      // Anything else that ends in a colon is a folder name like another.
      {"1:", "x", kWin, "1:\\x"},
      {"CC:", "x", kWin, "CC:\\x"},
      {"\\\\server\\share", "x", kWin, "\\\\server\\share\\x"},
      {"/a", "b", kPosix, "/a/b"},
      {"/a/", "b", kPosix, "/a/b"},
      {"/a\\", "b", kPosix, "/a\\/b"},
      {"C:", "x", kPosix, "C:/x"},
      {"/", "x", kPosix, "/x"},
      {"", "b", kPosix, "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + std::string(c.name));
    EXPECT_EQ(join_path(c.base, c.name, c.style), c.want);
  }
}

}  // namespace
}  // namespace quorvel::platform
