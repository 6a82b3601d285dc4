#include "mcp/tools/support/text_find.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>

#include "text/unicode.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace quorvel::mcp {

using wire::CompanionError;
using wire::ErrorCode;

namespace {

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

using Place = text::Utf16Place;

std::uint64_t units_between(std::string_view text, std::size_t begin, std::size_t end) {
  return text::utf16_length(text.substr(begin, end - begin));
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
      pattern_.push_back(fold(text::decode_utf8(query, pos)));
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
      const char32_t c = fold(text::decode_utf8(text, pos));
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
      if (!text::is_utf8_continuation(p[pos])) --count;
    }
    return pos;
  }

  std::vector<char32_t> pattern_;
  std::vector<std::uint32_t> failure_;
  std::array<bool, 256> may_start_{};
};

Json match_item(std::string_view text, Place start, Place end) {
  const Place context_from = text::utf16_backward(text, start, kContextUnits);
  const Place context_to = text::utf16_forward(text, end, kContextUnits);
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

Expected<std::string> read_range(std::string_view content, std::uint64_t from, std::uint64_t to) {
  const auto invalid = [] {
    return std::unexpected(CompanionError(ErrorCode::kInvalidRange, "Invalid UTF-16 range"));
  };
  if (from > to || to > text::utf16_length(content)) return invalid();
  const std::optional<std::size_t> begin = text::utf16_byte_offset(content, from);
  if (!begin) return invalid();
  const std::optional<std::size_t> end = text::utf16_byte_offset(content, to, {*begin, from});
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
  const std::optional<std::size_t> begin = text::utf16_byte_offset(content, start);
  if (!begin) return {};
  if (case_sensitive) return collect(content, ByteMatcher(query), limit, {*begin, start});
  return collect(content, FoldedMatcher(query), limit, {*begin, start});
}

}  // namespace quorvel::mcp
