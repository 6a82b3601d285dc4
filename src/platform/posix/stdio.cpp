#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/fd.h"
#include "platform/posix/os_error.h"

namespace quorvel::platform {
namespace {

int fd_of(StdStream stream) {
  switch (stream) {
    case StdStream::kInput:
      return STDIN_FILENO;
    case StdStream::kOutput:
      return STDOUT_FILENO;
    case StdStream::kError:
      return STDERR_FILENO;
  }
  return STDERR_FILENO;
}

}  // namespace

std::expected<void, OsError> set_binary_stdio() {
  return {};
}

std::expected<std::size_t, OsError> read_stdin(std::span<char> buffer) {
  const ssize_t n =
      posix::retry_after_signal(-1, ::read, STDIN_FILENO, buffer.data(), buffer.size());
  if (n < 0) return std::unexpected(posix::last_error());
  return static_cast<std::size_t>(n);
}

std::expected<void, OsError> write_all(StdStream stream, std::string_view data) {
  return posix::write_all_with(data, [fd = fd_of(stream)](const char* bytes, std::size_t size) {
    return ::write(fd, bytes, size);
  });
}

}  // namespace quorvel::platform
