// UTF-16 ranges over UTF-8 text, as a browser editor counts them: what the sandbox needs to
// check, cut and splice suggestion ranges. Offsets are the program's (text/utf16.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::sandbox {

struct Range {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool operator==(const Range&) const = default;
};

// The text of a range; nullopt when it is reversed, past the end or splits a pair.
[[nodiscard]] std::optional<std::string_view> text_at(std::string_view text, Range range);

// The range of the first occurrence of `needle` at or after byte 0, in UTF-16 units.
[[nodiscard]] std::optional<Range> find_units(std::string_view text, std::string_view needle);

// Where `range` lies after `changed` was replaced by text of `replacement_units`: unchanged
// before the change (touching included), shifted after it, nullopt when the two intersect.
[[nodiscard]] std::optional<Range> map_through(Range range, Range changed,
                                               std::uint64_t replacement_units);

}  // namespace quorvel::sandbox
