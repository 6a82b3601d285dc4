// A channel that carries at most one message from one sender to one receiver. Either side
// may give up: a message put after the receiver stopped waiting is simply dropped, and the
// receiver never waits longer than it asked to.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvel::platform {

template <typename T>
class OneShot {
 public:
  // Stores the message unless one is already there or the channel was closed.
  void put(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || value_) return;
      value_ = std::move(value);
    }
    ready_.notify_one();
  }

  // Ends the channel without a message; a waiting receiver returns at once.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
  }

  // The message, or nullopt when none came within `timeout` or the channel was closed.
  template <typename Rep, typename Period>
  std::optional<T> wait_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [this] { return value_.has_value() || closed_; });
    closed_ = true;  // a late put is dropped
    return std::exchange(value_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;
  bool closed_ = false;
};

}  // namespace quorvel::platform
