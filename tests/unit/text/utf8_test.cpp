#include <gtest/gtest.h>

#include "text/utf8.h"

namespace quorvel::text {
namespace {

TEST(Utf8, ValidatesStrictly) {
  for (const char* good :
       {"", "plain ascii text long enough", "\xC3\xA9", "\xE2\x80\x99", "\xED\x9F\xBF",
        "\xEE\x80\x80", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"}) {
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

TEST(Utf8, ValidatesAtEveryOffsetOfTheSteps) {
  // The checks above, each placed at every offset of the sixteen- and eight-byte steps, after
  // ASCII and after a run of multi-byte characters, with more text after it.
  for (const std::string prefix : {"", "\xE4\xB8\xAD\xC3\xA9"}) {
    for (std::size_t offset = 0; offset < 34; ++offset) {
      const std::string before = prefix + std::string(offset, 'a');
      for (const std::string good :
           {"\xC2\x80", "\xC3\xA9", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF",
            "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"}) {
        EXPECT_TRUE(is_valid_utf8(before + good + "tail of ascii text"));
      }
      for (const std::string bad :
           {"\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xE0\x9F\xBF", "\xED\xA0\x80",
            "\xED\xBF\xBF", "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80",
            "\xF5\x80\x80\x80", "\xFF", "\xC3\x28", "\xE2\x80", "\xE2\x28\xA1",
            "\xF0\x90\x28\x80"}) {
        SCOPED_TRACE(offset);
        EXPECT_FALSE(is_valid_utf8(before + bad + "tail of ascii text"));
        EXPECT_FALSE(is_valid_utf8(before + bad));
      }
    }
  }
}

TEST(Utf8, SequenceLengthAgreesWithTheLeadByteRuleForEveryPair) {
  // The 32-bit test against the rule it stands for: every lead and second byte, with third
  // and fourth bytes at the edges of the continuation range and outside it.
  const auto by_rule = [](const unsigned char* p) -> std::size_t {
    const Utf8Lead lead = utf8_lead(p[0]);
    if (lead.length <= 1) return lead.length;
    if (p[1] < lead.low || p[1] > lead.high) return 0;
    for (std::size_t i = 2; i < lead.length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return 0;
    }
    return lead.length;
  };
  const unsigned char tails[] = {0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xFF};
  for (int b0 = 0; b0 < 256; ++b0) {
    for (int b1 = 0; b1 < 256; ++b1) {
      for (unsigned char b2 : tails) {
        for (unsigned char b3 : tails) {
          const unsigned char bytes[] = {static_cast<unsigned char>(b0),
                                         static_cast<unsigned char>(b1), b2, b3};
          ASSERT_EQ(utf8_sequence_length(bytes, bytes + 4), by_rule(bytes))
              << b0 << " " << b1 << " " << int{b2} << " " << int{b3};
        }
      }
    }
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

}  // namespace
}  // namespace quorvel::text
