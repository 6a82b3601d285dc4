#include "host/extension_writer.h"

#include <algorithm>
#include <string>

#include "wire/frame_codec.h"

namespace quorvel::host {
namespace {

// Fills the length reserved at the start of `frame` with the length of the rest.
void put_length(std::string& frame) {
  const auto length =
      wire::encode_frame_length(static_cast<std::uint32_t>(frame.size() - wire::kFrameLengthBytes));
  std::ranges::copy(length, frame.begin());
}

}  // namespace

bool ExtensionWriter::send(const Json& value) {
  // Room for the length first, then the text, so that one write carries the whole frame.
  std::string frame(wire::kFrameLengthBytes, '\0');
  json::append_compact(frame, value);
  if (frame.size() - wire::kFrameLengthBytes > wire::kMaxFrameBytes) return false;
  put_length(frame);
  std::lock_guard lock(mutex_);
  return output_(frame);
}

bool ExtensionWriter::send_text(std::string_view compact) {
  if (compact.size() > wire::kMaxFrameBytes) return false;
  std::string frame(wire::kFrameLengthBytes, '\0');
  frame += compact;
  put_length(frame);
  std::lock_guard lock(mutex_);
  return output_(frame);
}

}  // namespace quorvel::host
