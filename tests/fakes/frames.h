// Native Messaging frames as tests write and read them, on the program's one length codec.
// Header-only over a header-only codec: the process-level tests use it without the library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "wire/frame_codec.h"

namespace quorvel::testing {

// The four length bytes for `length`, as text to put in front of a body (or to send alone).
inline std::string frame_length(std::uint32_t length) {
  const wire::FrameLength bytes = wire::encode_frame_length(length);
  return std::string(bytes.begin(), bytes.end());
}

// `body` behind its length.
inline std::string framed(std::string_view body) {
  return frame_length(static_cast<std::uint32_t>(body.size())) + std::string(body);
}

}  // namespace quorvel::testing
