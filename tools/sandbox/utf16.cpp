/*
 * Cuts and finds text by UTF-16 units while the strings stay byte-indexed, and carries a range
 * across an edit by arithmetic alone.
 */
#include "utf16.h"

#include "text/utf16.h"

namespace quorvel::sandbox {

std::optional<std::string_view> text_at(std::string_view text, Range range) {
  if (range.from > range.to) return std::nullopt;
  const auto begin = text::utf16_byte_offset(text, range.from);
  if (!begin) return std::nullopt;
  const auto end = text::utf16_byte_offset(text, range.to, {*begin, range.from});
  if (!end) return std::nullopt;
  return text.substr(*begin, *end - *begin);
}

std::optional<Range> find_units(std::string_view text, std::string_view needle) {
  const std::size_t at = text.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  // `at` counts bytes, so the prefix is measured again in units; an empty needle gives {0, 0}.
  const std::uint64_t from = text::utf16_length(text.substr(0, at));
  return Range{from, from + text::utf16_length(needle)};
}

std::optional<Range> map_through(Range range, Range changed, std::uint64_t replacement_units) {
  // Tested first, so an empty range at an insertion point stays put.
  if (range.to <= changed.from) return range;
  if (range.from >= changed.to) {
    const std::uint64_t removed = changed.to - changed.from;
    // Subtracting first cannot wrap, as range.from >= changed.to >= removed: {10, 12} past {3, 5}
    // replaced by 4 units gives {12, 14}.
    return Range{range.from - removed + replacement_units, range.to - removed + replacement_units};
  }
  return std::nullopt;
}

}  // namespace quorvel::sandbox
