// An in-memory duplex connection for tests: two byte queues, each end reads one and writes the
// other. Closing an end makes the other end read the end of the stream once its queue is
// drained, and makes writes to it fail.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace quorvel::testing {

class ByteQueue {
 public:
  bool push(std::string_view data) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    ready_.notify_all();
    return true;
  }
  std::size_t pop(std::span<char> out) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !bytes_.empty() || closed_; });
    const std::size_t n = std::min(out.size(), bytes_.size());
    std::copy_n(bytes_.begin(), n, out.begin());
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<char> bytes_;
  bool closed_ = false;
};

class MemoryConnection final : public platform::Connection {
 public:
  MemoryConnection(std::shared_ptr<ByteQueue> in, std::shared_ptr<ByteQueue> out)
      : in_(std::move(in)), out_(std::move(out)) {}
  ~MemoryConnection() override { close(); }

  std::expected<std::size_t, platform::OsError> read(std::span<char> buffer) override {
    return in_->pop(buffer);
  }
  std::expected<void, platform::OsError> write_all(std::string_view data) override {
    if (!out_->push(data)) return std::unexpected(platform::OsError{32, "Broken pipe"});
    return {};
  }
  void close() {
    in_->close();
    out_->close();
  }

 private:
  std::shared_ptr<ByteQueue> in_;
  std::shared_ptr<ByteQueue> out_;
};

// Two connected ends.
inline std::pair<std::unique_ptr<MemoryConnection>, std::unique_ptr<MemoryConnection>>
memory_connection_pair() {
  auto a_to_b = std::make_shared<ByteQueue>();
  auto b_to_a = std::make_shared<ByteQueue>();
  return {std::make_unique<MemoryConnection>(b_to_a, a_to_b),
          std::make_unique<MemoryConnection>(a_to_b, b_to_a)};
}

}  // namespace quorvel::testing
