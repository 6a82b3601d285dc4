// The tokens of JSON text, once for both of its readers: the reader that builds values
// (reader.cpp) and the scan that only checks the text and measures its compact spans
// (compact_scan.cpp). White space, literals, strings with their escapes and surrogate pairs,
// and numbers are read here, so the two accept and refuse the same bytes by construction;
// each reader keeps only what it does with a token.
//
// Every function takes the cursor by reference and leaves it where the token ended, or where
// the fault is (the reader's messages count bytes up to it). Inline, so that each reader gets
// the string loop compiled into its own; only the rarer UTF-8 forms are checked by a call.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/word_scan.h"
#include "text/hex.h"

namespace quorvel::json::detail {

// Why a token was refused; the reader says it in words.
enum class TokenError : std::uint8_t {
  kNone,
  kUnterminatedString,
  kControlCharacter,
  kInvalidUtf8,
  kInvalidEscape,
  kInvalidUnicodeEscape,
  kUnpairedSurrogate,
  kInvalidNumber,
  kNumberOutOfRange,
};

// One backslash escape of a string, undone.
struct Escape {
  char32_t code_point = 0;  // what it stands for (a surrogate pair: the one character)
  std::string_view text;    // as written, from the backslash
};

enum class NumberKind : std::uint8_t { kUnsigned, kSigned, kDouble };

// A number as the library builds it: integers keep their sign's type while they fit in 64
// bits; anything else is a double.
struct Number {
  NumberKind kind = NumberKind::kUnsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double double_value = 0;
};

inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Skips JSON white space; true when there was some.
inline bool skip_space(const char*& p, const char* end) {
  const char* const start = p;
  while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  return p != start;
}

inline bool skip_literal(const char*& p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) {
    return false;
  }
  p += word.size();
  return true;
}

inline bool read_hex4(const char*& p, const char* end, std::uint32_t& value) {
  if (end - p < 4) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = text::hex_digit_value(*p++);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return true;
}

// The readers' own copies of these were inlined; as inline functions of a header GCC keeps
// them out of line, a call for every escape and number, unless told.

// From past "\u". A high surrogate must be followed by an escaped low one, which together
// stand for one character; a lone half of either kind is refused.
[[gnu::always_inline]] inline TokenError read_unicode_escape(const char*& p, const char* end,
                                                             char32_t& code_point) {
  std::uint32_t cp = 0;
  if (!read_hex4(p, end, cp)) return TokenError::kInvalidUnicodeEscape;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return TokenError::kUnpairedSurrogate;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    std::uint32_t low = 0;
    if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return TokenError::kUnpairedSurrogate;
    p += 2;
    if (!read_hex4(p, end, low)) return TokenError::kInvalidUnicodeEscape;
    if (low < 0xDC00 || low > 0xDFFF) return TokenError::kUnpairedSurrogate;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  code_point = static_cast<char32_t>(cp);
  return TokenError::kNone;
}

// From the backslash.
[[gnu::always_inline]] inline TokenError read_escape(const char*& p, const char* end, Escape& out) {
  const char* const start = p;
  ++p;
  if (p == end) return TokenError::kUnterminatedString;
  switch (*p++) {
    case '"':
      out.code_point = '"';
      break;
    case '\\':
      out.code_point = '\\';
      break;
    case '/':
      out.code_point = '/';
      break;
    case 'b':
      out.code_point = '\b';
      break;
    case 'f':
      out.code_point = '\f';
      break;
    case 'n':
      out.code_point = '\n';
      break;
    case 'r':
      out.code_point = '\r';
      break;
    case 't':
      out.code_point = '\t';
      break;
    case 'u':
      if (const TokenError error = read_unicode_escape(p, end, out.code_point);
          error != TokenError::kNone) {
        return error;
      }
      break;
    default:
      return TokenError::kInvalidEscape;
  }
  out.text = std::string_view(start, static_cast<std::size_t>(p - start));
  return TokenError::kNone;
}

// The length of the well-formed UTF-8 sequence at `p`, 0 when none starts there (grammar.cpp:
// the rules are text/'s, which json/'s headers do not pass on).
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end);

// A run of multi-byte characters, each checked; the common two- and three-byte forms without
// a call. On a fault `cursor` is left at the sequence that is not UTF-8.
inline bool skip_multibyte(const char*& cursor, const char* end_of_text) {
  const auto* p = reinterpret_cast<const unsigned char*>(cursor);
  const auto* const end = reinterpret_cast<const unsigned char*>(end_of_text);
  while (p != end && *p >= 0x80) {
    const unsigned char b = *p;
    if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
      p += 2;
      continue;
    }
    if (b >= 0xE1 && b <= 0xEC && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      p += 3;
      continue;
    }
    const std::size_t length = utf8_sequence_length(p, end);
    if (length == 0) {
      cursor = reinterpret_cast<const char*>(p);
      return false;
    }
    p += length;
  }
  cursor = reinterpret_cast<const char*>(p);
  return true;
}

// From the opening quote to past the closing one. The sink hears of the string in order:
// `plain(begin, end)` for each run of bytes that stand for themselves (possibly empty) and
// `escape(const Escape&)` for each escape between them. The runs are found sixteen bytes a
// step.
template <class Sink>
inline TokenError read_string(const char*& p, const char* end, Sink& sink) {
  ++p;
  const char* run = p;
  for (;;) {
    p = find_special<true>(p, end);
    if (p == end) return TokenError::kUnterminatedString;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      sink.plain(run, p);
      ++p;
      return TokenError::kNone;
    }
    if (c == '\\') {
      sink.plain(run, p);
      Escape escape;
      if (const TokenError error = read_escape(p, end, escape); error != TokenError::kNone) {
        return error;
      }
      sink.escape(escape);
      run = p;
    } else if (c < 0x20) {
      return TokenError::kControlCharacter;
    } else if (!skip_multibyte(p, end)) {
      return TokenError::kInvalidUtf8;
    }
  }
}

inline bool skip_digits(const char*& p, const char* end) {
  if (p == end || !is_digit(*p)) return false;
  while (p != end && is_digit(*p)) ++p;
  return true;
}

// From '-' or a digit. A number too large for a double is refused: JSON cannot write it back.
[[gnu::always_inline]] inline TokenError read_number(const char*& p, const char* end, Number& out) {
  const char* const start = p;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (p != end && *p == '0') {
    ++p;
  } else if (!skip_digits(p, end)) {
    return TokenError::kInvalidNumber;
  }
  bool integer = true;
  if (p != end && *p == '.') {
    integer = false;
    ++p;
    if (!skip_digits(p, end)) return TokenError::kInvalidNumber;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    integer = false;
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (!skip_digits(p, end)) return TokenError::kInvalidNumber;
  }
  if (integer && negative) {
    if (std::from_chars(start, p, out.signed_value).ec == std::errc()) {
      out.kind = NumberKind::kSigned;
      return TokenError::kNone;
    }
  } else if (integer) {
    if (std::from_chars(start, p, out.unsigned_value).ec == std::errc()) {
      out.kind = NumberKind::kUnsigned;
      return TokenError::kNone;
    }
  }
  const std::string token(start, p);
  out.double_value = std::strtod(token.c_str(), nullptr);
  if (!std::isfinite(out.double_value)) return TokenError::kNumberOutOfRange;
  out.kind = NumberKind::kDouble;
  return TokenError::kNone;
}

}  // namespace quorvel::json::detail
