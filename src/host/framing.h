// The two wire framings of the bridge.
//
// Native Messaging (host <-> extension, on the host's standard streams): a 32-bit
// little-endian length and that many bytes of UTF-8 JSON, at most 1,048,576 each way.
// Bridge lines (MCP server <-> host, on a bridge connection): one compact JSON value and a
// line feed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <expected>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "json/json.h"
#include "platform/platform.h"

namespace quorvel::host {

inline constexpr std::size_t kMaxFrameBytes = 1024 * 1024;

// Reads into the buffer; 0 at the end of the input.
using ByteReader = std::function<std::expected<std::size_t, platform::OsError>(std::span<char>)>;

struct FrameRead {
  enum class Kind { kMessage, kEnd, kTooLarge };
  Kind kind;
  std::string body;  // for kMessage
};

// Reads one frame. The end of the input or a read failure anywhere in the frame is kEnd; a
// length above the limit is kTooLarge, and then no body byte has been read.
[[nodiscard]] FrameRead read_frame(const ByteReader& read);

// The host's one writer of frames, shared by all of its threads.
//
// Threading: send() may be called from any thread; one lock covers the whole frame, so
// frames never interleave. No other lock may be held while calling it.
class ExtensionWriter {
 public:
  // `output` writes all of its bytes or fails.
  using Output = std::function<bool(std::string_view bytes)>;
  explicit ExtensionWriter(Output output) : output_(std::move(output)) {}

  // Writes the value as one frame. A value whose text exceeds the limit is dropped, and a
  // failed write is ignored: the extension simply does not get the message.
  void send(const Json& value);
  // The same for a value already serialized compactly.
  void send_text(std::string_view compact);

 private:
  std::mutex mutex_;
  Output output_;
};

inline constexpr std::size_t kLineBufferBytes = 8192;

struct LineRead {
  // kTooLarge: the line went past the reader's limit; the rest of it was not read.
  enum class Kind { kValue, kEnd, kReadFailure, kNotJson, kTooLarge };
  Kind kind;
  Json value;                // for kValue
  std::size_t raw_size = 0;  // bytes of the line as read, its line feed included
};

// Reads bridge lines from one connection through an 8,192-byte buffer. One thread only.
class BridgeLineReader {
 public:
  explicit BridgeLineReader(platform::Connection& connection) : connection_(connection) {}

  // The next line: a JSON value once trailing Unicode white space is trimmed. A last line
  // without a line feed still counts; text that is not UTF-8 is a read failure. A line of
  // more than `max_bytes` (its line feed included) is not buffered past that: kTooLarge, unless
  // the part read is already not UTF-8.
  [[nodiscard]] LineRead read_line(std::size_t max_bytes = SIZE_MAX);

 private:
  platform::Connection& connection_;
  std::array<char, kLineBufferBytes> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Writes the value's compact text and a line feed in one write.
[[nodiscard]] bool write_bridge_line(platform::Connection& connection, const Json& value);

}  // namespace quorvel::host
