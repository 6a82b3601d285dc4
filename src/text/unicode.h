// Unicode character properties, from tables generated out of the Unicode Character Database
// (the version is unicode_tables::kVersion): simple case folding, general category,
// Grapheme_Extend, and the printable test of the quoted form. White_Space is
// `is_white_space` in text/white_space.h, from the same tables. Pure functions, safe from any
// thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel::text {

// The categories the program tells apart; every other one (letters, digits, punctuation,
// symbols) is kOther.
enum class GeneralCategory : std::uint8_t {
  kOther,
  kCc,  // control
  kCf,  // format
  kCn,  // unassigned, noncharacters included
  kCo,  // private use
  kCs,  // surrogate
  kZl,  // line separator
  kZp,  // paragraph separator
  kZs,  // space separator
  kMn,  // nonspacing mark
  kMc,  // spacing mark
  kMe,  // enclosing mark
};

// CaseFolding.txt with statuses C and S: one code point to one code point, the equivalence a
// case-insensitive literal match uses. Code points without a mapping fold to themselves.
[[nodiscard]] char32_t simple_case_fold(char32_t c);

// Every code point with the same simple case folding as c, c included, in ascending order:
// the code points a case-insensitive match of c accepts.
[[nodiscard]] std::vector<char32_t> case_fold_class(char32_t c);

// kCn for anything above U+10FFFF.
[[nodiscard]] GeneralCategory general_category(char32_t c);

[[nodiscard]] bool is_grapheme_extend(char32_t c);

// False for control, format, unassigned, private use and surrogate code points, line and
// paragraph separators, space separators other than the blank U+0020, and combining marks
// (Grapheme_Extend).
[[nodiscard]] bool is_printable(char32_t c);

}  // namespace quorvel::text
