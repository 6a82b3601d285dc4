// Verified range reads and the literal, leftmost, non-overlapping search of
// space_document_find, both in UTF-16 code units over UTF-8 text (text/utf16.h counts them).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "text/utf16.h"
#include "wire/errors.h"

namespace quorvel::mcp {

inline constexpr std::uint64_t kMaxRangeUnits = 100000;
inline constexpr std::uint64_t kContextUnits = 80;

// Offsets are counted by the text layer's rule, the one the sandbox uses too.
using text::utf16_length;

// The text between two UTF-16 offsets. INVALID_RANGE "Invalid UTF-16 range" when the range
// is reversed, past the end or splits a surrogate pair; LIMIT_EXCEEDED "Range exceeds 100000
// UTF-16 code units" when it is longer than that.
[[nodiscard]] Expected<std::string> read_range(std::string_view content, std::uint64_t from,
                                               std::uint64_t to);

struct FindResult {
  std::vector<Json> items;  // {from, to, text, contextFrom, contextTo, context}
  bool page_full = false;
  std::uint64_t end_offset = 0;  // "to" of the last item
};

// Matches of `query` (literally; by Unicode simple case folding unless case-sensitive) from
// UTF-16 offset `start`, at most `limit` of them. A start inside a surrogate pair or past the
// end gives no items, and so do an empty query and a limit of 0. Both texts must be valid
// UTF-8.
[[nodiscard]] FindResult find_text(std::string_view content, std::string_view query,
                                   bool case_sensitive, std::uint64_t limit, std::uint64_t start);

}  // namespace quorvel::mcp
