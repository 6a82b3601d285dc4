// UTF-8 checks and decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::text {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// What a UTF-8 lead byte asks of the bytes after it: the sequence's length (1 for ASCII, 0
// for a byte that starts no sequence) and the range of the second byte, which keeps out
// overlong forms, surrogates and values above U+10FFFF; the bytes after that are continuation
// bytes (10xxxxxx).
struct Utf8Lead {
  std::size_t length;
  unsigned char low;
  unsigned char high;
};
constexpr Utf8Lead utf8_lead(unsigned char b) {
  if (b < 0x80) return {1, 0x80, 0xBF};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b >= 0xE0 && b <= 0xEF) {
    return {3, static_cast<unsigned char>(b == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(b == 0xED ? 0x9F : 0xBF)};
  }
  if (b >= 0xF0 && b <= 0xF4) {
    return {4, static_cast<unsigned char>(b == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(b == 0xF4 ? 0x8F : 0xBF)};
  }
  return {0, 0, 0};
}

// The length of the well-formed sequence that starts at `p` (before `end`), 0 when none does.
inline std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const Utf8Lead lead = utf8_lead(*p);
  if (lead.length <= 1) return lead.length;
  if (static_cast<std::size_t>(end - p) < lead.length) return 0;
  if (p[1] < lead.low || p[1] > lead.high) return 0;
  for (std::size_t i = 2; i < lead.length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  return lead.length;
}

// Decodes the scalar value that starts at `pos` of valid UTF-8 and advances `pos` past it.
// Inline, with `pos` written once: the case-insensitive search decodes every character it
// looks at.
[[nodiscard]] inline char32_t decode_utf8(std::string_view valid, std::size_t& pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(valid.data()) + pos;
  const unsigned char b = p[0];
  if (b < 0x80) {
    pos += 1;
    return b;
  }
  if (b < 0xE0) {
    pos += 2;
    return (static_cast<char32_t>(b & 0x1F) << 6) | (p[1] & 0x3F);
  }
  if (b < 0xF0) {
    pos += 3;
    return (static_cast<char32_t>(b & 0x0F) << 12) | (static_cast<char32_t>(p[1] & 0x3F) << 6) |
           (p[2] & 0x3F);
  }
  pos += 4;
  return (static_cast<char32_t>(b & 0x07) << 18) | (static_cast<char32_t>(p[1] & 0x3F) << 12) |
         (static_cast<char32_t>(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
}

// Appends the UTF-8 form of scalar value `c`.
void append_utf8(std::string& out, char32_t c);

}  // namespace quorvel::text
