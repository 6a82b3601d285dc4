#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/os_error.h"

namespace quorvel::platform {

std::string os_error_message(std::int64_t code) {
  char buffer[256];
  // The GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("Unknown error");
}

std::optional<std::string> get_env(std::string_view name) {
  const char* value = ::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::expected<std::string, OsError> executable_path() {
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n < 0) return std::unexpected(posix::last_error());
  path.resize(static_cast<std::size_t>(n));
  return path;
}

bool system_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n =
        posix::retry_after_signal(-1, ::getrandom, out.data() + filled, out.size() - filled, 0u);
    if (n < 0) return false;
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

std::uint32_t process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

}  // namespace quorvel::platform
