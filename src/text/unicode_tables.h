// The shapes of the generated Unicode tables (unicode_tables.cpp, written by
// scripts/gen-unicode-tables). Only unicode.cpp and white_space.cpp read them; everything
// else asks the functions of unicode.h and white_space.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "text/unicode.h"

namespace quorvel::text::unicode_tables {

// Inclusive; a table of them is sorted and the ranges do not touch.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

// The code points first, first + stride, ..., up to last fold to themselves plus delta. Upper
// and lower case letters often alternate, hence a stride of 2; no other code point between
// first and last folds.
struct CaseFoldRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint32_t stride;
};

// The category of the code points from first up to the next run's first; the runs start at
// U+0000 and cover everything up to U+10FFFF.
struct CategoryRun {
  char32_t first;
  GeneralCategory category;
};

extern const std::string_view kVersion;
extern const std::span<const CaseFoldRun> kCaseFolding;
extern const std::span<const CodePointRange> kWhiteSpace;
extern const std::span<const CategoryRun> kCategories;
extern const std::span<const CodePointRange> kGraphemeExtend;

inline bool contains(std::span<const CodePointRange> ranges, char32_t c) {
  // The first range that ends at or after c is the only one that can hold it.
  const auto it =
      std::lower_bound(ranges.begin(), ranges.end(), c,
                       [](const CodePointRange& range, char32_t v) { return range.last < v; });
  return it != ranges.end() && it->first <= c;
}

}  // namespace quorvel::text::unicode_tables
