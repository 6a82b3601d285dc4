// The Native Messaging frame layout (host <-> extension, on the host's standard streams): a
// 32-bit little-endian length and that many bytes of UTF-8 JSON, at most 1,048,576 each way.
//
// The one encoder and decoder of that length: the host, the stand-in browser and every test
// that writes or reads frames use these. Header-only and free of the rest of the program, so
// that the process-level tests can use it without linking the program's library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvel::wire {

inline constexpr std::size_t kFrameLengthBytes = 4;
inline constexpr std::size_t kMaxFrameBytes = 1024 * 1024;

using FrameLength = std::array<char, kFrameLengthBytes>;

[[nodiscard]] constexpr FrameLength encode_frame_length(std::uint32_t length) {
  FrameLength bytes{};
  for (std::size_t i = 0; i < kFrameLengthBytes; ++i) {
    bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  return bytes;
}

// The length in the first four bytes of `header`, which must hold at least four.
[[nodiscard]] constexpr std::uint32_t decode_frame_length(std::string_view header) {
  std::uint32_t length = 0;
  for (std::size_t i = kFrameLengthBytes; i-- > 0;) {
    length = (length << 8) | static_cast<unsigned char>(header[i]);
  }
  return length;
}

}  // namespace quorvel::wire
