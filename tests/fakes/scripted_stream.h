// A byte stream whose far side is a script, for unit tests and fuzz targets alike: reads hand
// out the script's bytes in pieces of at most `chunk` bytes, then the end of the stream (or a
// read failure, when asked for); writes are collected. Counts how much was read, so that a
// test can check how far a reader went.
//
// Read it through reader() wherever the program takes a wire::ByteReader, or as the
// platform::Connection it is where a whole connection is needed. One thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "wire/byte_reader.h"

namespace quorvel::testing {

// A piece of the script: bytes as given, or one byte repeated, so that a stream of megabytes
// costs a few bytes of fuzz input.
struct Segment {
  std::string bytes;
  std::size_t repeat = 0;
  char byte = 0;
  std::size_t size() const { return repeat > 0 ? repeat : bytes.size(); }
};

class ScriptedStream final : public platform::Connection {
 public:
  enum class AtEnd { kEndOfStream, kReadFailure };

  ScriptedStream(std::vector<Segment> segments, std::size_t chunk,
                 AtEnd at_end = AtEnd::kEndOfStream)
      : segments_(std::move(segments)), chunk_(chunk), at_end_(at_end) {}
  ScriptedStream(std::string_view bytes, std::size_t chunk, AtEnd at_end = AtEnd::kEndOfStream)
      : ScriptedStream(std::vector<Segment>{{std::string(bytes)}}, chunk, at_end) {}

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
    if (n == 0 && at_end_ == AtEnd::kReadFailure) {
      return std::unexpected(platform::OsError{5, "Input/output error"});
    }
    return n;
  }

  std::expected<void, platform::OsError> write_all(std::string_view data) override {
    written += data;
    return {};
  }

  // This stream as the program's readers take it; the stream must outlive the reader.
  wire::ByteReader reader() { return wire::connection_reader(*this); }

  std::size_t bytes_read() const { return read_; }
  std::string written;

 private:
  std::vector<Segment> segments_;
  std::size_t chunk_;
  AtEnd at_end_;
  std::size_t segment_ = 0;
  std::size_t offset_ = 0;
  std::size_t read_ = 0;
};

}  // namespace quorvel::testing
