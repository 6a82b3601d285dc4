#include <windows.h>

#include <cstdint>
#include <limits>

#include "platform/platform.h"
#include "platform/win32/os_error.h"
#include "platform/win32/wide.h"

namespace quorvel::platform {
namespace {

std::optional<std::string> system_message(DWORD code) {
  wchar_t* text = nullptr;
  // Inserts stay unexpanded: we have no arguments for a message that expects some.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return std::nullopt;
  std::wstring_view message(text, length);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                              message.back() == L' ' || message.back() == L'\t')) {
    message.remove_suffix(1);
  }
  std::string utf8 = win32::narrow(message);
  ::LocalFree(text);
  if (utf8.empty()) return std::nullopt;
  return utf8;
}

}  // namespace

std::string os_error_message(std::int64_t code) {
  // An HRESULT may arrive sign-extended from a 32-bit value; anything wider is no system code.
  if (code < std::numeric_limits<std::int32_t>::min() ||
      code > std::numeric_limits<std::uint32_t>::max()) {
    return "Unknown error";
  }
  const auto dword = static_cast<DWORD>(code);
  if (auto text = system_message(dword)) return *std::move(text);
  // HRESULT_FROM_WIN32 codes have no text of their own on every system; the Win32 code has.
  if (HRESULT_FACILITY(dword) == FACILITY_WIN32 && (dword & 0x80000000u) != 0) {
    if (auto text = system_message(HRESULT_CODE(dword))) return *std::move(text);
  }
  return "Unknown error";
}

std::optional<std::string> get_env(std::string_view name) {
  const std::optional<std::wstring> wide_name = win32::widen(name);
  if (!wide_name || wide_name->empty()) return std::nullopt;
  std::wstring value(256, L'\0');
  for (;;) {
    // An empty value also returns 0; only the error code tells it from an unset variable.
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(wide_name->c_str(), value.data(),
                                              static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_SUCCESS) return std::string();
      return std::nullopt;
    }
    if (n < value.size()) {
      value.resize(n);
      return win32::narrow(value);
    }
    // Too small: n is the size needed, terminator included. Another thread may grow the
    // value again before the next call, hence the loop.
    value.resize(n);
  }
}

std::expected<std::string, OsError> executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::unexpected(win32::last_os_error());
    // A truncated path fills the whole buffer; long-path systems can exceed MAX_PATH.
    if (n < path.size()) {
      path.resize(n);
      return win32::narrow(path);
    }
    if (path.size() >= 32768) return std::unexpected(win32::os_error(ERROR_INSUFFICIENT_BUFFER));
    path.resize(path.size() * 2);
  }
}

std::uint32_t process_id() {
  return ::GetCurrentProcessId();
}

}  // namespace quorvel::platform
