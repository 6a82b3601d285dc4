#include "mcp/tools/support/text_find.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>

#include "text/unicode.h"
#include "text/utf8.h"

namespace quorvel::mcp {

using wire::CompanionError;
using wire::ErrorCode;

namespace {

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

std::size_t bytes_of(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The per-byte rule: a character's UTF-16 units are carried by its first byte.
std::uint64_t units_of_byte(unsigned char b) {
  return static_cast<std::uint64_t>(!is_continuation(b)) + (b >= 0xF0);
}

// The walks below take the text eight bytes at a time while the target is further away, and
// byte by byte near it.
constexpr std::size_t kWord = 8;

std::uint64_t units_of_word(const unsigned char* at) {
  std::uint64_t w;
  std::memcpy(&w, at, sizeof w);
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  // Bit 7 of each byte: set for 10xxxxxx, and for 11110xxx.
  const std::uint64_t continuation = w & ~(w << 1) & kHigh;
  const std::uint64_t four_byte_lead = w & (w << 1) & (w << 2) & (w << 3) & kHigh;
  const auto count = [](std::uint64_t flags) {
    return ((flags >> 7) * 0x0101010101010101ULL) >> 56;
  };
  return kWord - count(continuation) + count(four_byte_lead);
}

std::uint64_t units_between(std::string_view text, std::size_t begin, std::size_t end) {
  return utf16_length(text.substr(begin, end - begin));
}

// A byte position and the UTF-16 offset of the same place.
struct Place {
  std::size_t byte = 0;
  std::uint64_t unit = 0;
};

// From a character boundary, forward to the first character boundary at least `units` units
// on, or to the end of the text. A pair that the distance would split is passed whole.
Place walk_forward(std::string_view text, Place place, std::uint64_t units) {
  const unsigned char* const p = bytes(text);
  const std::uint64_t target = place.unit + units;
  while (place.byte < text.size()) {
    if (text.size() - place.byte >= kWord) {
      const std::uint64_t word = units_of_word(p + place.byte);
      if (place.unit + word < target) {
        place = {place.byte + kWord, place.unit + word};
        continue;
      }
    }
    const unsigned char b = p[place.byte];
    if (!is_continuation(b) && place.unit >= target) break;
    place = {place.byte + 1, place.unit + units_of_byte(b)};
  }
  return place;
}

// From a character boundary, back to the first character boundary at least `units` units
// before, or to the start of the text. A pair that the distance would split is passed whole.
Place walk_backward(std::string_view text, Place place, std::uint64_t units) {
  const unsigned char* const p = bytes(text);
  std::uint64_t passed = 0;
  // Units are gained on first bytes only, so the walk stops on a boundary.
  while (place.byte > 0 && passed < units) {
    if (place.byte >= kWord) {
      const std::uint64_t word = units_of_word(p + place.byte - kWord);
      if (passed + word < units) {
        place.byte -= kWord;
        passed += word;
        continue;
      }
    }
    passed += units_of_byte(p[--place.byte]);
  }
  place.unit -= passed;
  return place;
}

// The byte position of UTF-16 offset `target`, walking forward from `from` (which lies at or
// before it); nothing when the offset falls inside a surrogate pair or beyond the end.
std::optional<std::size_t> byte_position(std::string_view text, std::uint64_t target,
                                         Place from = {}) {
  const Place place = walk_forward(text, from, target - from.unit);
  if (place.unit != target) return std::nullopt;
  return place.byte;
}

// Knuth-Morris-Pratt failure function: for each prefix length i + 1 of `pattern`, the length
// of its longest proper prefix that is also its suffix. It keeps both searches linear: a
// long, repetitive query over repetitive text never compares a text position twice.
template <typename Symbol>
std::vector<std::uint32_t> failure_function(const std::vector<Symbol>& pattern) {
  std::vector<std::uint32_t> failure(pattern.size(), 0);
  std::uint32_t k = 0;
  for (std::size_t i = 1; i < pattern.size(); ++i) {
    while (k > 0 && pattern[i] != pattern[k]) k = failure[k - 1];
    if (pattern[i] == pattern[k]) ++k;
    failure[i] = k;
  }
  return failure;
}

using Match = std::pair<std::size_t, std::size_t>;  // byte range

// Case-sensitive: the query's bytes. Valid UTF-8 cannot match starting inside a character,
// so byte matches are character matches.
class ByteMatcher {
 public:
  explicit ByteMatcher(std::string_view query)
      : pattern_(query.begin(), query.end()), failure_(failure_function(pattern_)) {}

  // The leftmost match that starts at or after `pos`.
  std::optional<Match> next(std::string_view text, std::size_t pos) const {
    const std::size_t m = pattern_.size();
    const unsigned char* const p = bytes(text);
    const auto first = static_cast<unsigned char>(pattern_[0]);
    std::uint32_t state = 0;
    while (pos < text.size()) {
      if (state == 0) {
        // Nothing matched so far: jump to the next occurrence of the first byte.
        const void* hit = std::memchr(p + pos, first, text.size() - pos);
        if (hit == nullptr) return std::nullopt;
        pos = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p) + 1;
        state = 1;
      } else {
        const char c = text[pos++];
        while (state > 0 && pattern_[state] != c) state = failure_[state - 1];
        if (pattern_[state] == c) ++state;
      }
      if (state == m) return Match{pos - m, pos};
    }
    return std::nullopt;
  }

 private:
  std::vector<char> pattern_;
  std::vector<std::uint32_t> failure_;
};

// Decodes the character at `pos` of valid UTF-8 and moves `pos` past it. Kept here, where it
// can be inlined: the case-insensitive search decodes every character it looks at.
char32_t decode(const unsigned char* p, std::size_t& pos) {
  const unsigned char lead = p[pos];
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  const std::size_t length = bytes_of(lead);
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (p[pos + i] & 0x3F);
  pos += length;
  return c;
}

char32_t fold(char32_t c) {
  // ASCII without the call.
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
  return text::simple_case_fold(c);
}

// Case-insensitive: character by character, equal when the simple case foldings are equal,
// which is how a Unicode regular-expression engine matches a literal under (?i). Every query
// character matches exactly one text character, though not always of the same byte length.
class FoldedMatcher {
 public:
  explicit FoldedMatcher(std::string_view query) {
    for (std::size_t pos = 0; pos < query.size();) {
      pattern_.push_back(fold(decode(bytes(query), pos)));
    }
    failure_ = failure_function(pattern_);
    for (char32_t c : text::case_fold_class(pattern_[0])) {
      std::string encoded;
      text::append_utf8(encoded, c);
      may_start_[static_cast<unsigned char>(encoded[0])] = true;
    }
  }

  std::optional<Match> next(std::string_view text, std::size_t pos) const {
    const std::size_t m = pattern_.size();
    const unsigned char* const p = bytes(text);
    std::uint32_t state = 0;
    while (pos < text.size()) {
      if (state == 0) {
        // Skip to a first byte that can begin a character matching the query's first one;
        // such a byte is never a continuation byte, so it starts a character.
        while (pos < text.size() && !may_start_[p[pos]]) ++pos;
        if (pos == text.size()) return std::nullopt;
      }
      const char32_t c = fold(decode(p, pos));
      while (state > 0 && pattern_[state] != c) state = failure_[state - 1];
      if (pattern_[state] == c) ++state;
      if (state == m) return Match{start_of_last(text, pos, m), pos};
    }
    return std::nullopt;
  }

 private:
  // The byte position `count` characters before `end`.
  static std::size_t start_of_last(std::string_view text, std::size_t end, std::size_t count) {
    const unsigned char* const p = bytes(text);
    std::size_t pos = end;
    while (count > 0) {
      --pos;
      if (!is_continuation(p[pos])) --count;
    }
    return pos;
  }

  std::vector<char32_t> pattern_;
  std::vector<std::uint32_t> failure_;
  std::array<bool, 256> may_start_{};
};

Json match_item(std::string_view text, Place start, Place end) {
  const Place context_from = walk_backward(text, start, kContextUnits);
  const Place context_to = walk_forward(text, end, kContextUnits);
  Json item = Json::object();
  item.get_ref<Json::object_t&>().reserve(6);
  item["from"] = start.unit;
  item["to"] = end.unit;
  item["text"] = std::string(text.substr(start.byte, end.byte - start.byte));
  item["contextFrom"] = context_from.unit;
  item["contextTo"] = context_to.unit;
  item["context"] =
      std::string(text.substr(context_from.byte, context_to.byte - context_from.byte));
  return item;
}

template <typename Matcher>
FindResult collect(std::string_view content, const Matcher& matcher, std::uint64_t limit,
                   Place begin) {
  FindResult result;
  // The UTF-16 offsets are counted on from the previous match, never from the start again.
  Place counted = begin;
  std::size_t pos = begin.byte;
  while (result.items.size() < limit) {
    const std::optional<Match> match = matcher.next(content, pos);
    if (!match) return result;
    const Place start{match->first,
                      counted.unit + units_between(content, counted.byte, match->first)};
    const Place end{match->second,
                    start.unit + units_between(content, match->first, match->second)};
    result.items.push_back(match_item(content, start, end));
    result.end_offset = end.unit;
    counted = end;
    pos = match->second;
  }
  // No further match is looked for: a full page says so even when it was the last.
  result.page_full = true;
  return result;
}

}  // namespace

std::uint64_t utf16_length(std::string_view text) {
  // Written per byte so that the compiler vectorises it.
  std::uint64_t units = 0;
  for (const unsigned char b : text) units += units_of_byte(b);
  return units;
}

Expected<std::string> read_range(std::string_view content, std::uint64_t from, std::uint64_t to) {
  const auto invalid = [] {
    return std::unexpected(CompanionError(ErrorCode::kInvalidRange, "Invalid UTF-16 range"));
  };
  if (from > to || to > utf16_length(content)) return invalid();
  const std::optional<std::size_t> begin = byte_position(content, from);
  if (!begin) return invalid();
  const std::optional<std::size_t> end = byte_position(content, to, {*begin, from});
  if (!end) return invalid();
  if (to - from > kMaxRangeUnits) {
    return std::unexpected(
        CompanionError(ErrorCode::kLimitExceeded, "Range exceeds 100000 UTF-16 code units"));
  }
  return std::string(content.substr(*begin, *end - *begin));
}

FindResult find_text(std::string_view content, std::string_view query, bool case_sensitive,
                     std::uint64_t limit, std::uint64_t start) {
  if (query.empty() || limit == 0) return {};
  const std::optional<std::size_t> begin = byte_position(content, start);
  if (!begin) return {};
  if (case_sensitive) return collect(content, ByteMatcher(query), limit, {*begin, start});
  return collect(content, FoldedMatcher(query), limit, {*begin, start});
}

}  // namespace quorvel::mcp
