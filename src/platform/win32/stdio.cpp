#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/platform.h"
#include "platform/win32/os_error.h"

namespace quorvel::platform {
namespace {

// Large enough for any single message, small enough that a console or pipe takes it whole.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

DWORD handle_id_of(StdStream stream) {
  switch (stream) {
    case StdStream::kInput:
      return STD_INPUT_HANDLE;
    case StdStream::kOutput:
      return STD_OUTPUT_HANDLE;
    case StdStream::kError:
      return STD_ERROR_HANDLE;
  }
  return STD_ERROR_HANDLE;
}

std::expected<HANDLE, OsError> std_handle(StdStream stream) {
  const HANDLE handle = ::GetStdHandle(handle_id_of(stream));
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(win32::last_os_error());
  // A process started without that stream (no console, nothing inherited) has none.
  if (handle == nullptr) return std::unexpected(win32::os_error(ERROR_INVALID_HANDLE));
  return handle;
}

std::expected<void, OsError> set_binary(FILE* stream) {
  const int fd = _fileno(stream);
  // A negative descriptor means the stream was never connected: nothing to translate.
  if (fd < 0) return {};
  if (_setmode(fd, _O_BINARY) == -1) {
    const int error = errno;
    return std::unexpected(OsError{error, std::strerror(error)});
  }
  return {};
}

}  // namespace

std::expected<void, OsError> set_binary_stdio() {
  if (auto in = set_binary(stdin); !in) return in;
  return set_binary(stdout);
}

std::expected<std::size_t, OsError> read_stdin(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  const auto handle = std_handle(StdStream::kInput);
  if (!handle) {
    // No standard input at all reads as an empty one.
    if (handle.error().code == ERROR_INVALID_HANDLE) return 0;
    return std::unexpected(handle.error());
  }
  const auto size = static_cast<DWORD>(std::min(buffer.size(), kMaxTransfer));
  DWORD n = 0;
  if (!::ReadFile(*handle, buffer.data(), size, &n, nullptr)) {
    const DWORD error = ::GetLastError();
    // The writer closed its end of the pipe: that is the end of input.
    if (error == ERROR_BROKEN_PIPE) return 0;
    return std::unexpected(win32::os_error(error));
  }
  // Zero bytes with success is the end of a file, and under wine also the end of a pipe.
  // On Windows it can instead be a writer's zero-length write, which no client of ours sends.
  return static_cast<std::size_t>(n);
}

std::expected<void, OsError> write_all(StdStream stream, std::string_view data) {
  const auto handle = std_handle(stream);
  if (!handle) return std::unexpected(handle.error());
  while (!data.empty()) {
    const auto size = static_cast<DWORD>(std::min(data.size(), kMaxTransfer));
    DWORD n = 0;
    if (!::WriteFile(*handle, data.data(), size, &n, nullptr)) {
      return std::unexpected(win32::last_os_error());
    }
    data.remove_prefix(n);
  }
  return {};
}

}  // namespace quorvel::platform
