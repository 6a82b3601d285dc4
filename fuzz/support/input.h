// Helpers that turn libFuzzer's bytes into the inputs of the program's functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The part before the first `separator` and the part after it (empty when there is none).
inline std::pair<std::string_view, std::string_view> split_once(std::string_view text,
                                                                std::string_view separator) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + separator.size())};
}

// Every piece between `separator` bytes, empty ones included.
inline std::vector<std::string_view> split_all(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

// Read sizes that a pipe could deliver: 1 to 64 bytes, picked by a selector byte, so that
// frames and lines arrive split at every possible place.
inline std::size_t chunk_size(std::uint8_t selector) {
  return 1 + selector % 64;
}

}  // namespace quorvel::fuzz
