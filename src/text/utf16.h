// Positions in UTF-16 code units over valid UTF-8 text, as a browser editor counts them: a
// character's units are carried by its first byte, two for a four-byte character (a surrogate
// pair), one for any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

namespace utf16_detail {

// The walks take the text eight bytes at a time while the target is further away, and byte
// by byte near it.
inline constexpr std::size_t kWord = 8;

inline std::uint64_t units_of_word(const unsigned char* at) {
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

}  // namespace utf16_detail

// The walks and the offset lookup below are inline, as utf16_length is: the search takes
// them around every match it reports.

// From a character boundary, forward to the first character boundary at least `units` units
// on, or to the end of the text. A pair that the distance would split is passed whole.
[[nodiscard]] inline Utf16Place utf16_forward(std::string_view valid, Utf16Place place,
                                              std::uint64_t units) {
  using utf16_detail::kWord;
  const auto* const p = reinterpret_cast<const unsigned char*>(valid.data());
  const std::uint64_t target = place.unit + units;
  while (place.byte < valid.size()) {
    if (valid.size() - place.byte >= kWord) {
      const std::uint64_t word = utf16_detail::units_of_word(p + place.byte);
      if (place.unit + word < target) {
        place = {place.byte + kWord, place.unit + word};
        continue;
      }
    }
    const unsigned char b = p[place.byte];
    if ((b & 0xC0) != 0x80 && place.unit >= target) break;
    place = {place.byte + 1, place.unit + utf16_units_of_byte(b)};
  }
  return place;
}

// From a character boundary, back to the first character boundary at least `units` units
// before, or to the start of the text. A pair that the distance would split is passed whole.
[[nodiscard]] inline Utf16Place utf16_backward(std::string_view valid, Utf16Place place,
                                               std::uint64_t units) {
  using utf16_detail::kWord;
  const auto* const p = reinterpret_cast<const unsigned char*>(valid.data());
  std::uint64_t passed = 0;
  // Units are gained on first bytes only, so the walk stops on a boundary.
  while (place.byte > 0 && passed < units) {
    if (place.byte >= kWord) {
      const std::uint64_t word = utf16_detail::units_of_word(p + place.byte - kWord);
      if (passed + word < units) {
        place.byte -= kWord;
        passed += word;
        continue;
      }
    }
    passed += utf16_units_of_byte(p[--place.byte]);
  }
  place.unit -= passed;
  return place;
}

// The byte position of UTF-16 offset `target`, walking forward from `from` (a boundary at or
// before it); nullopt when the offset falls inside a surrogate pair or beyond the end.
[[nodiscard]] inline std::optional<std::size_t> utf16_byte_offset(std::string_view valid,
                                                                  std::uint64_t target,
                                                                  Utf16Place from = {}) {
  const Utf16Place place = utf16_forward(valid, from, target - from.unit);
  if (place.unit != target) return std::nullopt;
  return place.byte;
}

}  // namespace quorvel::text
