#include "wire/frame_reader.h"

#include <string_view>

namespace quorvel::wire {
namespace {

// Fills `out` completely; false when the input ended or failed first.
bool read_exactly(const ByteReader& read, std::span<char> out) {
  while (!out.empty()) {
    const auto got = read(out);
    if (!got || *got == 0) return false;
    out = out.subspan(*got);
  }
  return true;
}

}  // namespace

FrameRead read_frame(const ByteReader& read) {
  FrameLength header;
  if (!read_exactly(read, header)) return {FrameRead::Kind::kEnd, {}};
  const std::uint32_t length = decode_frame_length(std::string_view(header.data(), header.size()));
  if (length > kMaxFrameBytes) return {FrameRead::Kind::kTooLarge, {}};
  std::string body(length, '\0');
  if (!read_exactly(read, body)) return {FrameRead::Kind::kEnd, {}};
  return {FrameRead::Kind::kMessage, std::move(body)};
}

}  // namespace quorvel::wire
