#include <gtest/gtest.h>

#include "text/white_space.h"

namespace quorvel::text {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\xC2\xA0x y\xE3\x80\x80\r\n"), "x y");
  EXPECT_EQ(trim_white_space_start("\xE2\x80\xA8 a "), "a ");
  EXPECT_EQ(trim_white_space_end(" a\xE2\x80\x89\xC2\x85"), " a");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"), "\xE2\x80\x8B");  // zero width space is not white
  EXPECT_TRUE(is_all_white_space(""));
  EXPECT_TRUE(is_all_white_space("\x0B\x0C\xE1\x9A\x80"));
  EXPECT_FALSE(is_all_white_space(" \xC3\xA9 "));
  for (char32_t c : {U'\x09', U'\x0D', U' ', U'\x85', U'\xA0', U'\u1680', U'\u2000', U'\u200A',
                     U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<int>(c);
  }
  for (char32_t c : {U'\x08', U'\x0E', U'\x1F', U'\u180E', U'\u200B', U'\uFEFF', U'\u2060'}) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<int>(c);
  }
}

}  // namespace
}  // namespace quorvel::text
