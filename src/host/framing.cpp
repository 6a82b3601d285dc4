#include "host/framing.h"

#include <cstring>

#include "text/utf8.h"
#include "text/white_space.h"

namespace quorvel::host {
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
  std::array<char, 4> header;
  if (!read_exactly(read, header)) return {FrameRead::Kind::kEnd, {}};
  std::uint32_t length = 0;
  for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(header[i]);
  if (length > kMaxFrameBytes) return {FrameRead::Kind::kTooLarge, {}};
  std::string body(length, '\0');
  if (!read_exactly(read, body)) return {FrameRead::Kind::kEnd, {}};
  return {FrameRead::Kind::kMessage, std::move(body)};
}

namespace {

// Fills the four bytes reserved at the start of `frame` with the length of the rest.
void put_length(std::string& frame) {
  const std::size_t length = frame.size() - 4;
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
}

}  // namespace

void ExtensionWriter::send(const Json& value) {
  // Room for the length first, then the text, so that one write carries the whole frame.
  std::string frame(4, '\0');
  json::append_compact(frame, value);
  if (frame.size() - 4 > kMaxFrameBytes) return;
  put_length(frame);
  std::lock_guard lock(mutex_);
  (void)output_(frame);
}

void ExtensionWriter::send_text(std::string_view compact) {
  if (compact.size() > kMaxFrameBytes) return;
  std::string frame(4, '\0');
  frame += compact;
  put_length(frame);
  std::lock_guard lock(mutex_);
  (void)output_(frame);
}

LineRead BridgeLineReader::read_line(std::size_t max_bytes) {
  std::string line;
  bool complete = false;
  while (!complete) {
    if (line.size() > max_bytes) {
      // Judge what was read, up to its last whole character.
      std::size_t whole = line.size();
      for (std::size_t back = 0; back < 3 && whole > 0; ++back) {
        const auto byte = static_cast<unsigned char>(line[whole - 1 - back]);
        if ((byte & 0xC0) != 0x80) {
          if (byte >= 0xC0) whole -= back + 1;
          break;
        }
      }
      const bool valid = text::is_valid_utf8(std::string_view(line).substr(0, whole));
      return {valid ? LineRead::Kind::kTooLarge : LineRead::Kind::kReadFailure, nullptr,
              line.size()};
    }
    if (begin_ == end_) {
      const auto got = connection_.read(buffer_);
      if (!got) return {LineRead::Kind::kReadFailure, nullptr, line.size()};
      if (*got == 0) break;
      begin_ = 0;
      end_ = *got;
    }
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* newline = std::memchr(start, '\n', available);
    const std::size_t take =
        newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1 : available;
    line.append(start, take);
    begin_ += take;
    complete = newline != nullptr;
  }
  if (line.empty()) return {LineRead::Kind::kEnd, nullptr, 0};
  if (!text::is_valid_utf8(line)) return {LineRead::Kind::kReadFailure, nullptr, line.size()};
  auto parsed = json::parse(text::trim_white_space_end(line));
  if (!parsed) return {LineRead::Kind::kNotJson, nullptr, line.size()};
  return {LineRead::Kind::kValue, std::move(*parsed), line.size()};
}

bool write_bridge_line(platform::Connection& connection, const Json& value) {
  std::string line;
  json::append_compact(line, value);
  line += '\n';
  return connection.write_all(line).has_value();
}

}  // namespace quorvel::host
