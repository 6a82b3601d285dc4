// Bridge lines (MCP server <-> host, on a bridge connection): one compact JSON value and a
// line feed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "platform/platform.h"
#include "wire/byte_reader.h"

namespace quorvel::wire {

inline constexpr std::size_t kLineBufferBytes = 8192;

struct LineRead {
  // kTooLarge: the line went past the reader's limit; the rest of it was not read.
  enum class Kind { kValue, kEnd, kReadFailure, kNotJson, kTooLarge };
  Kind kind;
  Json value;                // for kValue
  std::size_t raw_size = 0;  // bytes of the line as read, its line feed included
};

// A line before it is parsed (for a reader that passes its parts on as they are).
struct LineText {
  enum class Kind { kText, kEnd, kReadFailure, kTooLarge };
  Kind kind;
  // For kText: the line, valid UTF-8, its line feed included. For kTooLarge: from read_text,
  // the part read; from read_text_bounded, the line's first bytes (at most the limit, cut
  // after a whole character).
  std::string text;
  std::size_t raw_size = 0;  // bytes of the line as read, its line feed included
};

// Reads bridge lines from one stream through an 8,192-byte buffer. One thread only. (The MCP
// server's standard input follows other rules and has its own loop, mcp/server.cpp's serve.)
class BridgeLineReader {
 public:
  explicit BridgeLineReader(ByteReader read) : read_(std::move(read)) {}

  // The next line: a JSON value once trailing Unicode white space is trimmed. A last line
  // without a line feed still counts. A line of more than `max_bytes` (its line feed included)
  // is not buffered past that: kTooLarge, unless the part read is already not UTF-8. Text that
  // is not UTF-8 is a read failure, or kNotJson where only the parser meets it: the parser
  // checks the UTF-8 of every string and refuses any other byte above ASCII, so the line is
  // checked once, not twice (a response line carries a whole document).
  [[nodiscard]] LineRead read_value(std::size_t max_bytes = SIZE_MAX);
  // The same line, read and (unless told otherwise) checked as UTF-8, but neither trimmed nor
  // parsed. Unchecked, text that is not UTF-8 comes back as kText.
  [[nodiscard]] LineText read_text(std::size_t max_bytes = SIZE_MAX, bool check_utf8 = true);
  // For a reader that answers a line too large and goes on with the next (the host): a line
  // of more than `max_bytes` is read to its line feed (or the end of the input) but only its
  // first `max_bytes` are kept, so that a peer cannot grow the reader past about twice the
  // limit. Such a line is kTooLarge with its whole size, or kReadFailure when any of it is not
  // UTF-8; a shorter line reads as read_text reads it.
  [[nodiscard]] LineText read_text_bounded(std::size_t max_bytes);

 private:
  // The next bytes of the line being read, up to and with its line feed, from the buffer
  // (filled again when empty): empty at the end of the input, nullopt when the read failed.
  [[nodiscard]] std::optional<std::string_view> next_piece();

  ByteReader read_;
  std::array<char, kLineBufferBytes> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Writes the value's compact text and a line feed in one write.
[[nodiscard]] bool write_bridge_line(platform::Connection& connection, const Json& value);

}  // namespace quorvel::wire
