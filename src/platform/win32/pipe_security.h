// Who may use the bridge pipe: the access rule the host gives it, and the check with which a
// client makes sure its server is one of ours. Internal to the Win32 side; callable from any
// thread.
#pragma once

#include <windows.h>

#include <expected>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace quorvel::platform::win32 {

struct LocalFreeDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreeDeleter>;

// A security descriptor whose protected DACL grants full access to the current user and to
// SYSTEM, and to nobody else: the default one for pipes lets everyone read.
[[nodiscard]] std::expected<SecurityDescriptor, OsError> private_security_descriptor();

// The current user's SID in its text form ("S-1-5-21-…"), from the process token.
[[nodiscard]] std::expected<std::string, OsError> current_user_sid_text();

// Succeeds when the process serving the client end `pipe` runs as the current user; fails
// with ERROR_ACCESS_DENIED when it runs as someone else, and with the system's error when
// that cannot be found out.
[[nodiscard]] std::expected<void, OsError> check_server_is_current_user(HANDLE pipe);

}  // namespace quorvel::platform::win32
