#include "install/paths.h"

#include <gtest/gtest.h>

namespace quorvel::install {
namespace {

constexpr PathStyle kWin = PathStyle::kWindows;
constexpr PathStyle kPosix = PathStyle::kPosix;

TEST(Paths, AbsoluteAndParent) {
  struct Case {
    std::string_view path;
    PathStyle style;
    bool absolute;
    std::string_view parent;
  };
  const Case cases[] = {
      {"C:\\Tools\\app.exe", kWin, true, "C:\\Tools"},
      {"c:/Tools/app.exe", kWin, true, "c:/Tools"},
      {"C:\\app.exe", kWin, true, "C:\\"},
      {"C:app.exe", kWin, false, ""},
      {"\\Tools\\app.exe", kWin, false, "\\Tools"},
      {"\\\\server\\share\\app.exe", kWin, true, "\\\\server\\share"},
      {"\\\\?\\C:\\app.exe", kWin, true, "\\\\?\\C:"},
      {"Tools\\app.exe", kWin, false, "Tools"},
      {"a\\b//c.json", kWin, false, "a\\b"},
      {"app.exe", kWin, false, ""},
      {"/usr/bin/app", kPosix, true, "/usr/bin"},
      {"/app", kPosix, true, "/"},
      {"bin/app", kPosix, false, "bin"},
      {"C:\\Tools\\app.exe", kPosix, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_absolute_path(c.path, c.style), c.absolute);
    EXPECT_EQ(parent_folder(c.path, c.style), c.parent);
  }
}

TEST(Paths, SamePathComparesComponents) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  const Case cases[] = {
      {"C:\\Users\\ann\\m.json", "C:\\Users\\ann\\m.json", true},
      {"C:\\Users\\ann\\m.json", "C:/Users/ann/m.json", true},
      {"C:\\Users\\ann\\m.json", "c:\\Users\\ann\\m.json", true},
      {"C:\\Users\\ann\\m.json", "C:\\\\Users\\.\\ann\\\\m.json", true},
      {"C:\\Users\\ann\\m.json", "C:\\Users\\ann\\m.json\\", true},
      {"C:\\Users\\ann\\m.json", "C:\\users\\ann\\m.json", false},
      {"C:\\Users\\ann\\m.json", "D:\\Users\\ann\\m.json", false},
      {"C:\\Users\\ann\\m.json", "C:\\Users\\ann\\..\\ann\\m.json", false},
      {"C:\\a", "C:a", false},
      {"/a/b", "a/b", false},
      {"\\\\server\\a", "\\server\\a", false},
      {"/home/ann/m.json", "/home//ann/./m.json", true},
      {"m.json", "./m.json", true},
      {"", ".", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    EXPECT_EQ(same_path(c.a, c.b), c.same);
    EXPECT_EQ(same_path(c.b, c.a), c.same);
  }
}

}  // namespace
}  // namespace quorvel::install
