// Reads Native Messaging frames (wire/frame_codec.h) from a byte stream. One thread only.
#pragma once

#include <string>

#include "wire/byte_reader.h"
#include "wire/frame_codec.h"

namespace quorvel::wire {

struct FrameRead {
  enum class Kind { kMessage, kEnd, kTooLarge };
  Kind kind;
  std::string body;  // for kMessage
};

// Reads one frame. The end of the input or a read failure anywhere in the frame is kEnd; a
// length above the limit is kTooLarge, and then no body byte has been read.
[[nodiscard]] FrameRead read_frame(const ByteReader& read);

}  // namespace quorvel::wire
