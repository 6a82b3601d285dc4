// errno as the layer's OsError, and the one way the POSIX side goes on after a signal;
// internal to the POSIX side.
#pragma once

#include <errno.h>

#include "platform/platform.h"

namespace quorvel::platform::posix {

[[nodiscard]] inline OsError error_from(int code) {
  return OsError{code, os_error_message(code)};
}

// Call right after the failing function, before anything else can change errno.
[[nodiscard]] inline OsError last_error() {
  return error_from(errno);
}

// Calls `fn(args...)` again for as long as it returns `fail_value` with errno set to EINTR:
// a signal that interrupts a blocking call is no failure of the call. The arguments are
// passed as they are to every attempt.
template <typename Fail, typename Fn, typename... Args>
[[nodiscard]] auto retry_after_signal(const Fail& fail_value, const Fn& fn, Args&&... args)
    -> decltype(fn(args...)) {
  decltype(fn(args...)) result;
  do {
    errno = 0;
    result = fn(args...);
  } while (result == fail_value && errno == EINTR);
  return result;
}

}  // namespace quorvel::platform::posix
