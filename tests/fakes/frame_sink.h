// Collects the frames an ExtensionWriter writes and hands them out parsed, in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "json/json.h"
#include "wire/frame_codec.h"

namespace quorvel::testing {

class FrameSink {
 public:
  // The writer's output function.
  bool write(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    buffer_ += bytes;
    constexpr std::size_t kHeader = wire::kFrameLengthBytes;
    while (buffer_.size() >= kHeader) {
      const std::uint32_t length = wire::decode_frame_length(buffer_);
      if (buffer_.size() < kHeader + length) break;
      frames_.push_back(buffer_.substr(kHeader, length));
      buffer_.erase(0, kHeader + length);
    }
    ready_.notify_all();
    return true;
  }

  // The next frame's text, waiting up to `timeout`.
  std::optional<std::string> next_text(
      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [this] { return !frames_.empty(); })) return std::nullopt;
    std::string text = std::move(frames_.front());
    frames_.pop_front();
    return text;
  }

  std::optional<Json> next(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto text = next_text(timeout);
    if (!text) return std::nullopt;
    return Json::parse(*text);
  }

  // Bytes written that do not yet make a whole frame.
  std::size_t partial_bytes() {
    std::lock_guard lock(mutex_);
    return buffer_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::string buffer_;
  std::deque<std::string> frames_;
};

}  // namespace quorvel::testing
