#include "text/unicode.h"

#include <algorithm>

#include "text/unicode_tables.h"

namespace quorvel::text {

char32_t simple_case_fold(char32_t c) {
  // ASCII is most text; its only foldings are the capitals.
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
  const auto runs = unicode_tables::kCaseFolding;
  const auto it = std::upper_bound(runs.begin(), runs.end(), c,
                                   [](char32_t v, const auto& run) { return v < run.first; });
  if (it == runs.begin()) return c;
  const auto& run = *std::prev(it);
  if (c > run.last || (c - run.first) % run.stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);
}

std::vector<char32_t> case_fold_class(char32_t c) {
  const char32_t target = simple_case_fold(c);
  // Folding is idempotent, so the target is its own member.
  std::vector<char32_t> members{target};
  for (const auto& run : unicode_tables::kCaseFolding) {
    const auto source = static_cast<char32_t>(static_cast<std::int32_t>(target) - run.delta);
    if (source >= run.first && source <= run.last && (source - run.first) % run.stride == 0) {
      members.push_back(source);
    }
  }
  std::sort(members.begin(), members.end());
  return members;
}

GeneralCategory general_category(char32_t c) {
  if (c > 0x10FFFF) return GeneralCategory::kCn;
  const auto runs = unicode_tables::kCategories;
  const auto it = std::upper_bound(runs.begin(), runs.end(), c,
                                   [](char32_t v, const auto& run) { return v < run.first; });
  return std::prev(it)->category;
}

bool is_grapheme_extend(char32_t c) {
  return unicode_tables::contains(unicode_tables::kGraphemeExtend, c);
}

bool is_printable(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return true;
  switch (general_category(c)) {
    case GeneralCategory::kCc:
    case GeneralCategory::kCf:
    case GeneralCategory::kCn:
    case GeneralCategory::kCo:
    case GeneralCategory::kCs:
    case GeneralCategory::kZl:
    case GeneralCategory::kZp:
    case GeneralCategory::kZs:
      return false;
    default:
      return !is_grapheme_extend(c);
  }
}

}  // namespace quorvel::text
