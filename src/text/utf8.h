// UTF-8 checks and decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// How many bytes of valid UTF-8 `text` a cut after at most `max_bytes` keeps: all of it when it
// is that short, else as many as end between two characters.
[[nodiscard]] constexpr std::size_t utf8_cut(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// A byte that continues a UTF-8 sequence (10xxxxxx).
[[nodiscard]] constexpr bool is_utf8_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The length of the well-formed sequence that starts at `p` (before `end`), 0 when none does.
// While four bytes remain, the bytes of the sequence are tested together in one 32-bit load
// (little-endian: the lead byte lowest); text in other scripts is checked a character a step.
inline std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  if (*p < 0x80) return 1;
  if (end - p >= 4) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    if ((w & 0xC0E0) == 0x80C0) {
      // 110xxxxx 10xxxxxx, not an overlong form (C0, C1).
      return (w & 0x1E) != 0 ? 2 : 0;
    }
    if ((w & 0xC0C0F0) == 0x8080E0) {
      // 1110xxxx 10xxxxxx 10xxxxxx. The top ten bits of the value tell an overlong form
      // (below U+0800) and a surrogate (U+D800 to U+DFFF).
      const std::uint32_t top = ((w & 0x0F) << 6) | ((w >> 8) & 0x3F);
      return top >= 0x20 && (top & 0x3E0) != 0x360 ? 3 : 0;
    }
    if ((w & 0xC0C0C0F8) == 0x808080F0) {
      // 11110xxx and three continuation bytes, from U+10000 to U+10FFFF.
      const std::uint32_t top = ((w & 0x07) << 6) | ((w >> 8) & 0x3F);
      return top >= 0x10 && top <= 0x10F ? 4 : 0;
    }
    return 0;
  }
  const Utf8Lead lead = utf8_lead(*p);
  if (static_cast<std::size_t>(end - p) < lead.length) return 0;
  if (lead.length == 0 || p[1] < lead.low || p[1] > lead.high) return 0;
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

// Appends the UTF-8 form of scalar value `c`; of a surrogate, its generalized form (the three
// bytes that WTF-8 gives a lone surrogate).
void append_utf8(std::string& out, char32_t c);

}  // namespace quorvel::text
