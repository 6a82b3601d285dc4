#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "text/unicode.h"
#include "text/white_space.h"

namespace quorvel::text {
namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;

std::string hex(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

TEST(UnicodeCaseFold, MapsByStatusesCAndS) {
  struct Case {
    char32_t c, folded;
  };
  // clang-format off
  const Case kCases[] = {
      {U'A', U'a'}, {U'Z', U'z'}, {U'a', U'a'}, {U'@', U'@'}, {U'[', U'['}, {U'1', U'1'},
      {0x00C0, 0x00E0},    // À
      {0x00D7, 0x00D7},    // × sits between two runs of capitals
      {0x00DE, 0x00FE},    // Þ, the end of that run
      {0x00DF, 0x00DF},    // ß folds to "ss" only in full folding
      {0x1E9E, 0x00DF},    // capital sharp s: status S
      {0x0100, 0x0101},    // capitals and small letters alternate
      {0x0101, 0x0101},
      {0x012E, 0x012F},
      {0x012F, 0x012F},
      {0x0130, 0x0130},    // İ has only full and Turkic foldings
      {0x0131, 0x0131},    // ı has none
      {0x017F, U's'},      // long s
      {0x212A, U'k'},      // Kelvin sign
      {0x2126, 0x03C9},    // Ohm sign
      {0x00B5, 0x03BC},    // micro sign
      {0x03A3, 0x03C3},    // Σ
      {0x03C2, 0x03C3},    // final ς
      {0x03F4, 0x03B8},    // ϴ
      {0x1E9B, 0x1E61},    // ẛ
      {0x1C80, 0x0432},    // a variant of a small letter folds to the small letter
      {0x13F8, 0x13F0},    // Cherokee folds to the capitals
      {0xAB70, 0x13A0},
      {0xFF21, 0xFF41},    // fullwidth A
      {0x10400, 0x10428},  // Deseret
      {0x10428, 0x10428},
      {0x1E921, 0x1E943},  // Adlam
      {0x4E2D, 0x4E2D}, {0x1F600, 0x1F600}, {kLastCodePoint, kLastCodePoint},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(hex(c.c));
    EXPECT_EQ(simple_case_fold(c.c), c.folded);
  }
}

TEST(UnicodeCaseFold, IsIdempotentAndAgreesWithItsClasses) {
  for (char32_t c = 0; c <= kLastCodePoint; ++c) {
    const char32_t folded = simple_case_fold(c);
    ASSERT_EQ(simple_case_fold(folded), folded) << hex(c);
    if (folded != c) {
      const std::vector<char32_t> members = case_fold_class(c);
      ASSERT_TRUE(std::ranges::binary_search(members, c)) << hex(c);
      ASSERT_TRUE(std::ranges::binary_search(members, folded)) << hex(c);
    }
  }
}

TEST(UnicodeCaseFold, ClassesHoldEveryEquivalentCodePoint) {
  struct Case {
    char32_t c;
    std::vector<char32_t> members;
  };
  const Case kCases[] = {
      {U'k', {U'K', U'k', 0x212A}},
      {0x212A, {U'K', U'k', 0x212A}},
      {U'S', {U'S', U's', 0x017F}},
      {0x03C2, {0x03A3, 0x03C2, 0x03C3}},
      {0x0398, {0x0398, 0x03B8, 0x03D1, 0x03F4}},
      {0x00DF, {0x00DF, 0x1E9E}},
      {0x00E9, {0x00C9, 0x00E9}},
      {0x10400, {0x10400, 0x10428}},
      {U'1', {U'1'}},
      {0x0130, {0x0130}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(hex(c.c));
    EXPECT_EQ(case_fold_class(c.c), c.members);
  }
}

TEST(UnicodeGeneralCategory, CoversTheWholeCodeSpace) {
  using enum GeneralCategory;
  struct Case {
    char32_t c;
    GeneralCategory category;
  };
  // Large blocks such as U+20000..U+2A6DF are given by a first and a last line.
  const Case kCases[] = {
      {0x0000, kCc},   {0x001F, kCc},    {0x0020, kZs},     {0x0041, kOther},  {0x007F, kCc},
      {0x009F, kCc},   {0x00A0, kZs},    {0x00AD, kCf},     {0x0300, kMn},     {0x0378, kCn},
      {0x0488, kMe},   {0x0903, kMc},    {0x200B, kCf},     {0x2028, kZl},     {0x2029, kZp},
      {0x3000, kZs},   {0x4E00, kOther}, {0x9FFF, kOther},  {0xD800, kCs},     {0xDBFF, kCs},
      {0xDC00, kCs},   {0xDFFF, kCs},    {0xE000, kCo},     {0xF8FF, kCo},     {0xFEFF, kCf},
      {0xFFFE, kCn},   {0xFFFF, kCn},    {0x1F600, kOther}, {0x20000, kOther}, {0x2A6DF, kOther},
      {0x2A6E0, kCn},  {0xE0001, kCf},   {0xF0000, kCo},    {0xFFFFD, kCo},    {0xFFFFE, kCn},
      {0x100000, kCo}, {0x10FFFD, kCo},  {0x10FFFE, kCn},   {0x10FFFF, kCn},   {0x110000, kCn},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(hex(c.c));
    EXPECT_EQ(general_category(c.c), c.category);
  }
}

TEST(UnicodeGraphemeExtend, HoldsMarksAndTheOtherExtenders) {
  struct Case {
    char32_t c;
    bool extend;
  };
  // U+09BE is a spacing mark that extends, U+0903 one that does not, U+FF9E a letter that does.
  const Case kCases[] = {
      {0x0301, true},  {0x0488, true},  {0x09BE, true},   {0x0903, false}, {0x200C, true},
      {0x200D, false}, {0xFF9E, true},  {0xE0020, true},  {0xE007F, true}, {0xE0080, false},
      {0xE0100, true}, {0xE01EF, true}, {0xE01F0, false}, {U'a', false},   {0x1F600, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(hex(c.c));
    EXPECT_EQ(is_grapheme_extend(c.c), c.extend);
  }
}

TEST(UnicodePrintable, FollowsTheQuotedFormRule) {
  struct Case {
    char32_t c;
    bool printable;
  };
  // U+0903 is a spacing mark that does not extend; U+09BE and U+FF9E extend.
  const Case kCases[] = {
      {U' ', true},    {U'~', true},    {U'A', true},     {0x00E9, true},    {0x4E2D, true},
      {0x1F600, true}, {0x0903, true},  {0x1F3FB, true},  {U'\0', false},    {U'\t', false},
      {0x007F, false}, {0x0085, false}, {0x00A0, false},  {0x00AD, false},   {0x200B, false},
      {0x0301, false}, {0x09BE, false}, {0xFF9E, false},  {0xE000, false},   {0x0378, false},
      {0x2028, false}, {0x2029, false}, {0x3000, false},  {0xFEFF, false},   {0xD800, false},
      {0xDFFF, false}, {0xFFFF, false}, {0xE0001, false}, {0x10FFFF, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(hex(c.c));
    EXPECT_EQ(is_printable(c.c), c.printable);
  }
}

TEST(UnicodeWhiteSpace, IsExactlyTheStableList) {
  // White_Space has held these 25 code points since Unicode 6.3.
  std::vector<char32_t> expected = {0x09, 0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                    0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c = 0x2000; c <= 0x200A; ++c) expected.push_back(c);
  std::ranges::sort(expected);
  std::vector<char32_t> found;
  for (char32_t c = 0; c <= kLastCodePoint; ++c) {
    if (is_white_space(c)) found.push_back(c);
  }
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace quorvel::text
