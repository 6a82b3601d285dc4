// The per-user registry hive. Failures carry the HRESULT form of the Win32 code that the
// registry call returned (the registry functions return it instead of setting the thread's
// last error).
#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace quorvel::platform {
namespace {

constexpr REGSAM kRead = KEY_READ;                   // 0x20019
constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;  // 0x2001F

class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::uint32_t hresult_from_win32(LSTATUS code) {
  const auto value = static_cast<std::uint32_t>(code);
  if (static_cast<std::int32_t>(value) <= 0) return value;
  return (value & 0xFFFFu) | 0x80070000u;
}

OsError registry_error(LSTATUS code) {
  const std::uint32_t hresult = hresult_from_win32(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(hresult));

  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, hresult, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring_view message;
  if (length != 0 && text != nullptr) message = std::wstring_view(text, length);
  while (!message.empty() && std::iswspace(message.back())) message.remove_suffix(1);
  std::string shown =
      message.empty() ? std::string(hex) : win32::narrow(message) + " (" + hex + ")";
  if (text != nullptr) ::LocalFree(text);
  return OsError{static_cast<std::int64_t>(hresult), std::move(shown)};
}

std::optional<std::wstring> wide_key(std::string_view subkey) {
  return win32::widen(subkey);
}

// Strict: a surrogate must come in a high-low pair.
bool is_well_formed(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool registry_key_exists(std::string_view subkey) {
  const auto wide = wide_key(subkey);
  if (!wide) return false;
  Key key;
  return ::RegOpenKeyExW(HKEY_CURRENT_USER, wide->c_str(), 0, kRead, key.out()) == ERROR_SUCCESS;
}

std::optional<std::string> registry_read_default(std::string_view subkey) {
  const auto wide = wide_key(subkey);
  if (!wide) return std::nullopt;
  Key key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, wide->c_str(), 0, kRead, key.out()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<BYTE> data(512);
  DWORD type = 0;
  for (;;) {
    DWORD size = static_cast<DWORD>(data.size());
    const LSTATUS status =
        ::RegQueryValueExW(key.get(), nullptr, nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      // Another process may grow the value between the calls; ask again with what it said.
      data.resize(size > data.size() ? size : data.size() * 2);
      continue;
    }
    if (status != ERROR_SUCCESS) return std::nullopt;
    data.resize(size);
    break;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  std::u16string text(data.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  if (!is_well_formed(text)) return std::nullopt;
  return win32::wtf8_from_utf16(text);
}

std::expected<void, OsError> registry_write_default(std::string_view subkey,
                                                    std::string_view value) {
  const auto wide = wide_key(subkey);
  if (!wide) return std::unexpected(registry_error(ERROR_INVALID_PARAMETER));
  const auto wide_value = win32::widen(value);
  if (!wide_value) return std::unexpected(registry_error(ERROR_INVALID_PARAMETER));
  Key key;
  const LSTATUS created =
      ::RegCreateKeyExW(HKEY_CURRENT_USER, wide->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        kReadWrite, nullptr, key.out(), nullptr);
  if (created != ERROR_SUCCESS) return std::unexpected(registry_error(created));
  // The size counts the terminating NUL.
  const auto bytes = static_cast<DWORD>((wide_value->size() + 1) * sizeof(wchar_t));
  const LSTATUS set = ::RegSetValueExW(key.get(), nullptr, 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(wide_value->c_str()), bytes);
  if (set != ERROR_SUCCESS) return std::unexpected(registry_error(set));
  return {};
}

std::expected<void, OsError> registry_delete_tree(std::string_view subkey) {
  const auto wide = wide_key(subkey);
  if (!wide) return std::unexpected(registry_error(ERROR_INVALID_PARAMETER));
  const LSTATUS status = ::RegDeleteTreeW(HKEY_CURRENT_USER, wide->c_str());
  if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
  return {};
}

}  // namespace quorvel::platform
