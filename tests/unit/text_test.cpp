#include <gtest/gtest.h>

#include "text/utf8.h"
#include "text/white_space.h"

namespace quorvel::text {
namespace {

TEST(Utf8, ValidatesStrictly) {
  for (const char* good : {"", "plain ascii text long enough", "\xC3\xA9", "\xE2\x80\x99",
                           "\xED\x9F\xBF", "\xEE\x80\x80", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(is_valid_utf8(good));
  }
  for (const char* bad : {"\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80",
                          "\xF0\x80\x80\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xC3",
                          "abcdefgh\xE2\x80", "\xFF", "12345678\xC3\x28"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(is_valid_utf8(bad));
  }
}

TEST(Utf8, DecodesAndEncodesEveryLength) {
  for (char32_t c : {U'\0', U'A', U'\u00E9', U'\u2019', U'\uFFFF', U'\U0001F600', U'\U0010FFFF'}) {
    std::string encoded;
    append_utf8(encoded, c);
    ASSERT_TRUE(is_valid_utf8(encoded));
    std::size_t pos = 0;
    EXPECT_EQ(decode_utf8(encoded, pos), c);
    EXPECT_EQ(pos, encoded.size());
  }
}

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
