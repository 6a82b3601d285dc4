// Positions in UTF-16 code units over valid UTF-8 text, as a browser editor counts them: a
// character's units are carried by its first byte, two for a four-byte character (a surrogate
// pair), one for any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel::text {

// The units a byte of valid UTF-8 adds: 1 for a first byte, 2 for the first byte of a
// four-byte character, 0 for a continuation byte.
constexpr std::uint64_t utf16_units_of_byte(unsigned char b) {
  return static_cast<std::uint64_t>((b & 0xC0) != 0x80) + (b >= 0xF0);
}

// UTF-16 length of valid UTF-8 text. Inline and written per byte, so that the compiler
// vectorises it where it is called.
[[nodiscard]] inline std::uint64_t utf16_length(std::string_view valid) {
  std::uint64_t units = 0;
  for (const char c : valid) units += utf16_units_of_byte(static_cast<unsigned char>(c));
  return units;
}

// A character boundary: its byte position and the UTF-16 offset of the same place.
struct Utf16Place {
  std::size_t byte = 0;
  std::uint64_t unit = 0;
};

// From a character boundary, forward to the first character boundary at least `units` units
// on, or to the end of the text. A pair that the distance would split is passed whole.
[[nodiscard]] Utf16Place utf16_forward(std::string_view valid, Utf16Place from,
                                       std::uint64_t units);

// From a character boundary, back to the first character boundary at least `units` units
// before, or to the start of the text. A pair that the distance would split is passed whole.
[[nodiscard]] Utf16Place utf16_backward(std::string_view valid, Utf16Place from,
                                        std::uint64_t units);

// The byte position of UTF-16 offset `target`, walking forward from `from` (a boundary at or
// before it); nullopt when the offset falls inside a surrogate pair or beyond the end.
[[nodiscard]] std::optional<std::size_t> utf16_byte_offset(std::string_view valid,
                                                           std::uint64_t target,
                                                           Utf16Place from = {});

}  // namespace quorvel::text
