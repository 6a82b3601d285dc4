// The UTF-16 <-> WTF-8 conversions of the Win32 platform side. They use no system header, so
// they are tested here on any platform.
#include "platform/win32/wide.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform::win32 {
namespace {

struct Case {
  std::string_view name;
  std::u16string utf16;
  std::string wtf8;
};

// Both directions: each UTF-16 string has exactly this WTF-8 form and comes back from it.
const Case kCases[] = {
    {"empty", u"", ""},
    {"ascii", u"mcp --json", "mcp --json"},
    {"two-byte", u"\u00e9", "\xc3\xa9"},
    {"three-byte", u"\u2713", "\xe2\x9c\x93"},
    {"last before surrogates", u"\ud7ff", "\xed\x9f\xbf"},
    {"first after surrogates", u"\ue000", "\xee\x80\x80"},
    {"pair", u"\U0001D11E", "\xf0\x9d\x84\x9e"},
    {"highest pair", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
    {"lone high", std::u16string{u'a', char16_t{0xD800}, u'b'}, "a\xed\xa0\x80\x62"},
    {"lone low", std::u16string{char16_t{0xDC00}}, "\xed\xb0\x80"},
    {"high at the end", std::u16string{u'x', char16_t{0xDBFF}}, "x\xed\xaf\xbf"},
    {"low then high", std::u16string{char16_t{0xDC00}, char16_t{0xD800}},
     "\xed\xb0\x80\xed\xa0\x80"},
    {"two highs then a low", std::u16string{char16_t{0xD800}, char16_t{0xD834}, char16_t{0xDD1E}},
     "\xed\xa0\x80\xf0\x9d\x84\x9e"},
    {"embedded nul", std::u16string{u'a', u'\0', u'b'}, std::string("a\0b", 3)},
};

TEST(Wide, ConvertsBothWays) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wtf8_from_utf16(c.utf16), c.wtf8);
    EXPECT_EQ(utf16_from_wtf8(c.wtf8), std::optional<std::u16string>(c.utf16));
  }
}

TEST(Wide, EveryCodeUnitAloneRoundTrips) {
  for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const std::u16string one(1, static_cast<char16_t>(unit));
    ASSERT_EQ(utf16_from_wtf8(wtf8_from_utf16(one)), std::optional<std::u16string>(one))
        << "U+" << std::hex << static_cast<unsigned>(unit);
  }
}

TEST(Wide, RefusesWhatIsNotWtf8) {
  const struct {
    std::string_view name;
    std::string bytes;
  } kRefused[] = {
      {"stray continuation", "\x80"},
      {"overlong two-byte", "\xc0\x80"},
      {"overlong slash", "\xc1\xaf"},
      {"overlong three-byte", "\xe0\x80\x80"},
      {"overlong four-byte", "\xf0\x80\x80\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80"},
      {"lead byte F5", "\xf5\x80\x80\x80"},
      {"lead byte FF", "\xff"},
      {"truncated at the end", "ok\xe2\x9c"},
      {"truncated before ascii", "\xe2\x9c\x61"},
      {"pair spelt as two halves", "\xed\xa0\xb4\xed\xb4\x9e"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16_from_wtf8(c.bytes), std::nullopt);
  }
}

}  // namespace
}  // namespace quorvel::platform::win32
