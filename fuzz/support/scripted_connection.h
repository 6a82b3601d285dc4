// A bridge connection whose far side is a script: reads hand out the script's bytes in pieces
// of a fixed size, writes are collected. Counts how much was read, so that a target can check
// how far a reader went into a long line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace quorvel::fuzz {

// A piece of the stream: bytes as given, or one byte repeated, so that a stream of megabytes
// costs a few bytes of input.
struct Segment {
  std::string_view bytes;
  std::size_t repeat = 0;
  char byte = 0;
  std::size_t size() const { return repeat > 0 ? repeat : bytes.size(); }
};

class ScriptedConnection final : public platform::Connection {
 public:
  ScriptedConnection(std::vector<Segment> segments, std::size_t chunk)
      : segments_(std::move(segments)), chunk_(chunk) {}

  std::expected<std::size_t, platform::OsError> read(std::span<char> buffer) override {
    std::size_t n = 0;
    const std::size_t want = std::min(buffer.size(), chunk_);
    while (n < want && segment_ < segments_.size()) {
      const Segment& s = segments_[segment_];
      const std::size_t take = std::min(want - n, s.size() - offset_);
      if (s.repeat > 0) {
        std::memset(buffer.data() + n, s.byte, take);
      } else if (take > 0) {
        std::memcpy(buffer.data() + n, s.bytes.data() + offset_, take);
      }
      n += take;
      offset_ += take;
      if (offset_ == s.size()) {
        ++segment_;
        offset_ = 0;
      }
    }
    read_ += n;
    return n;
  }

  std::expected<void, platform::OsError> write_all(std::string_view data) override {
    written += data;
    return {};
  }

  std::size_t bytes_read() const { return read_; }
  std::string written;

 private:
  std::vector<Segment> segments_;
  std::size_t chunk_;
  std::size_t segment_ = 0;
  std::size_t offset_ = 0;
  std::size_t read_ = 0;
};

}  // namespace quorvel::fuzz
