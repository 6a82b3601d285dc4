// An owned file descriptor, and the one loop that writes all of a buffer to one; internal to
// the POSIX side.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <expected>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "platform/posix/os_error.h"

namespace quorvel::platform::posix {

// Closes its descriptor when it goes. -1 is no descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { close(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }

 private:
  void close() {
    // Not retried after EINTR: on Linux the descriptor is gone either way.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_;
};

// Writes all of `data` through `write_some(bytes, size)`, a write(2) or send(2) on one
// descriptor returning what it wrote or -1, going on after short writes and signals.
template <typename WriteSome>
[[nodiscard]] std::expected<void, OsError> write_all_with(std::string_view data,
                                                          const WriteSome& write_some) {
  while (!data.empty()) {
    const ssize_t n = retry_after_signal(-1, write_some, data.data(), data.size());
    if (n < 0) return std::unexpected(last_error());
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace quorvel::platform::posix
