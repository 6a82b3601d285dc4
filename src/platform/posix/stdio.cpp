#include <errno.h>
#include <unistd.h>

#include "platform/platform.h"

namespace quorvel::platform {
namespace {

int fd_of(StdStream stream) {
  switch (stream) {
    case StdStream::kInput: return STDIN_FILENO;
    case StdStream::kOutput: return STDOUT_FILENO;
    case StdStream::kError: return STDERR_FILENO;
  }
  return STDERR_FILENO;
}

OsError last_error() { return OsError{errno, os_error_message(errno)}; }

}  // namespace

std::expected<void, OsError> set_binary_stdio() { return {}; }

std::expected<std::size_t, OsError> read_stdin(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

std::expected<void, OsError> write_all(StdStream stream, std::string_view data) {
  const int fd = fd_of(stream);
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace quorvel::platform
