// Eight bytes at a time: the tests the reader and the writer use to skip over the plain runs
// of a string.
#pragma once

#include <cstdint>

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

}  // namespace quorvel::json::detail
