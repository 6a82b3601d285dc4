// Several bytes at a time: the tests the reader and the writer use to skip over the plain runs
// of a string. Sixteen bytes a step with SSE2 (every x86-64 processor has it, so both builds
// take that path), else eight in a 64-bit word.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel::json::detail {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Flags the zero bytes of `v` (little-endian). Only the lowest flag is sure to be exact: a
// borrow may set flags above it.
constexpr std::uint64_t has_zero_byte(std::uint64_t v) {
  return (v - kOnes) & ~v & kHighs;
}

// Flags the bytes that JSON must escape in a string: a quote, a backslash or a control
// character.
constexpr std::uint64_t needs_escape(std::uint64_t w) {
  return has_zero_byte(w ^ (kOnes * '"')) | has_zero_byte(w ^ (kOnes * '\\')) |
         ((w - kOnes * 0x20) & ~w & kHighs);
}

constexpr bool needs_escape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
}

// The first byte of [p, end) that a JSON string must escape, or, when `stop_at_non_ascii`,
// that is also not ASCII (where the reader checks a multi-byte character); `end` if none is.
template <bool stop_at_non_ascii>
inline const char* find_special(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // v <= 0x1F (unsigned) exactly when max(v, 0x1F) is 0x1F.
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmpeq_epi8(_mm_max_epu8(v, last_control), last_control));
    int mask = _mm_movemask_epi8(hits);
    if constexpr (stop_at_non_ascii) mask |= _mm_movemask_epi8(v);
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    std::uint64_t flags = needs_escape(word);
    if constexpr (stop_at_non_ascii) flags |= word & kHighs;
    if (flags != 0) return p + std::countr_zero(flags) / 8;
    p += 8;
  }
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (needs_escape(c) || (stop_at_non_ascii && c >= 0x80)) return p;
  }
  return p;
}

}  // namespace quorvel::json::detail
