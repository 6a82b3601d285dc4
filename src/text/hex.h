// Hexadecimal digits, in the forms this program writes them (escapes "\u00e9", percent
// encoding "%2F", digests) and reads them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::text {

inline constexpr std::string_view kHexDigits = "0123456789abcdef";
inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

// Appends the low `count` hexadecimal digits of `value`, most significant first, leading zeros
// kept; lower case unless `digits` says otherwise.
inline void append_hex(std::string& out, std::uint32_t value, int count,
                       std::string_view digits = kHexDigits) {
  for (int shift = 4 * (count - 1); shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
}

// The value of one hexadecimal digit of either case, or -1 when `c` is none.
[[nodiscard]] constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two lower-case digits a byte.
[[nodiscard]] std::string hex_of_bytes(std::span<const std::uint8_t> bytes);

}  // namespace quorvel::text
