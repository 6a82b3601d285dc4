#include "text/hex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace quorvel::text {
namespace {

TEST(Hex, AppendsTheLowDigitsMostSignificantFirst) {
  struct Case {
    std::uint32_t value;
    int count;
    std::string_view digits;
    std::string_view want;
  };
  const Case cases[] = {
      {0xE9, 2, kHexDigits, "e9"},
      {0x1F, 4, kHexDigits, "001f"},
      {0xD83D, 4, kHexDigits, "d83d"},
      {0x2F, 2, kUpperHexDigits, "2F"},
      {0x12345, 4, kHexDigits, "2345"},
      {0, 2, kHexDigits, "00"},
      {0xFFFFFFFF, 8, kHexDigits, "ffffffff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::string out = "x";  // appended to, not replaced
    append_hex(out, c.value, c.count, c.digits);
    EXPECT_EQ(out.front(), 'x');
    EXPECT_EQ(std::string_view(out).substr(1), c.want);
  }
}

TEST(Hex, BytesTakeTwoLowerCaseDigitsEach) {
  const std::array<std::uint8_t, 5> bytes = {0x00, 0x0F, 0xF0, 0xA5, 0xFF};
  EXPECT_EQ(hex_of_bytes(bytes), "000ff0a5ff");
  EXPECT_EQ(hex_of_bytes({}), "");
}

}  // namespace
}  // namespace quorvel::text
