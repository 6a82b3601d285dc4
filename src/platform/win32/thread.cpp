// Threads nobody joins are the system's own (_beginthreadex, so the C runtime sets up its
// per-thread data), with the handle closed at once. std::thread::detach in the mingw thread
// library frees a thread's bookkeeping while that thread's exit callback may still run, and
// the callback then closes a handle number that meanwhile belongs to a new thread, a pipe
// instance or an event. A thread made here that later uses a mutex or a condition variable
// gets the library's "implicit thread" record, which only the thread itself frees at its exit.
#include <process.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "platform/win32/os_error.h"

namespace quorvel::platform {
namespace {

unsigned __stdcall run_body(void* raw) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return 0;
}

}  // namespace

std::expected<void, OsError> start_thread(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  const std::uintptr_t thread = ::_beginthreadex(nullptr, 0, run_body, owned.get(), 0, nullptr);
  if (thread == 0) {
    // _beginthreadex reports through errno; the Win32 code is the more telling one when set.
    const DWORD code = ::GetLastError();
    if (code != 0) return std::unexpected(win32::os_error(code));
    const int error = errno;
    return std::unexpected(OsError{error, std::strerror(error)});
  }
  owned.release();  // the thread owns it now
  ::CloseHandle(reinterpret_cast<HANDLE>(thread));
  return {};
}

}  // namespace quorvel::platform
