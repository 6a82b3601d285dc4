#include "text/utf16.h"

#include <cstring>

namespace quorvel::text {
namespace {

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The walks take the text eight bytes at a time while the target is further away, and byte
// by byte near it.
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

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

Utf16Place utf16_forward(std::string_view valid, Utf16Place place, std::uint64_t units) {
  const unsigned char* const p = bytes(valid);
  const std::uint64_t target = place.unit + units;
  while (place.byte < valid.size()) {
    if (valid.size() - place.byte >= kWord) {
      const std::uint64_t word = units_of_word(p + place.byte);
      if (place.unit + word < target) {
        place = {place.byte + kWord, place.unit + word};
        continue;
      }
    }
    const unsigned char b = p[place.byte];
    if (!is_continuation(b) && place.unit >= target) break;
    place = {place.byte + 1, place.unit + utf16_units_of_byte(b)};
  }
  return place;
}

Utf16Place utf16_backward(std::string_view valid, Utf16Place place, std::uint64_t units) {
  const unsigned char* const p = bytes(valid);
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
    passed += utf16_units_of_byte(p[--place.byte]);
  }
  place.unit -= passed;
  return place;
}

std::optional<std::size_t> utf16_byte_offset(std::string_view valid, std::uint64_t target,
                                             Utf16Place from) {
  const Utf16Place place = utf16_forward(valid, from, target - from.unit);
  if (place.unit != target) return std::nullopt;
  return place.byte;
}

}  // namespace quorvel::text
