// Collects the frames an ExtensionWriter writes and hands them out parsed, in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "json/json.h"

namespace quorvel::testing {

class FrameSink {
 public:
  // The writer's output function.
  bool write(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    buffer_ += bytes;
    while (buffer_.size() >= 4) {
      std::uint32_t length = 0;
      for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(buffer_[i]);
      if (buffer_.size() < 4 + length) break;
      frames_.push_back(buffer_.substr(4, length));
      buffer_.erase(0, 4 + length);
    }
    ready_.notify_all();
    return true;
  }

  // The next frame's text, waiting up to `timeout`.
  std::optional<std::string> next_text(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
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
