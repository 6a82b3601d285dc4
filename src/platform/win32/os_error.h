// Turning a Win32 error code into the layer's OsError; internal to the Win32 side.
#pragma once

#include <windows.h>

#include "platform/platform.h"

namespace quorvel::platform::win32 {

[[nodiscard]] inline OsError os_error(DWORD code) {
  return OsError{code, os_error_message(code)};
}

// Call right after the failing function, before anything else can reset the thread's code.
[[nodiscard]] inline OsError last_os_error() {
  return os_error(::GetLastError());
}

}  // namespace quorvel::platform::win32
