// The registry: the per-user hive for registrations of this user, the machine hive (in either
// view) for registrations of every user and for browser policies. Failures carry the HRESULT form
// of the Win32 code that the registry call returned (the registry functions return it instead of
// setting the thread's last error).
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

HKEY hive_of(RegistryRoot root) {
  return root.hive == RegistryHive::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// The access flag that picks the view; the native view needs none.
REGSAM view_of(RegistryRoot root) {
  return root.view == RegistryView::k32 ? KEY_WOW64_32KEY : 0;
}

LSTATUS open_key(std::string_view subkey, RegistryRoot root, REGSAM access, Key& key) {
  const auto wide = wide_key(subkey);
  if (!wide) return ERROR_INVALID_PARAMETER;
  return ::RegOpenKeyExW(hive_of(root), wide->c_str(), 0, access | view_of(root), key.out());
}

// A value's data as the registry holds it; nullopt when it cannot be read.
std::optional<std::vector<BYTE>> query_value(HKEY key, const wchar_t* name, DWORD& type) {
  std::vector<BYTE> data(512);
  for (;;) {
    DWORD size = static_cast<DWORD>(data.size());
    const LSTATUS status = ::RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      // Another process may grow the value between the calls; ask again with what it said.
      data.resize(size > data.size() ? size : data.size() * 2);
      continue;
    }
    if (status != ERROR_SUCCESS) return std::nullopt;
    data.resize(size);
    return data;
  }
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

// REG_SZ or REG_EXPAND_SZ data as text, trailing NULs dropped; nullopt for another type or
// data that is not well-formed UTF-16.
std::optional<std::string> string_of(const std::vector<BYTE>& data, DWORD type) {
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  std::u16string text(data.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  if (!is_well_formed(text)) return std::nullopt;
  return win32::wtf8_from_utf16(text);
}

}  // namespace

bool registry_key_exists(std::string_view subkey, RegistryRoot root) {
  Key key;
  return open_key(subkey, root, kRead, key) == ERROR_SUCCESS;
}

std::optional<std::string> registry_read_default(std::string_view subkey, RegistryRoot root) {
  Key key;
  if (open_key(subkey, root, kRead, key) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0;
  const auto data = query_value(key.get(), nullptr, type);
  if (!data) return std::nullopt;
  return string_of(*data, type);
}

std::vector<RegistryValue> registry_read_values(std::string_view subkey, RegistryRoot root) {
  std::vector<RegistryValue> values;
  Key key;
  if (open_key(subkey, root, kRead, key) != ERROR_SUCCESS) return values;
  for (DWORD index = 0;; ++index) {
    // A value name has at most 16,383 characters.
    std::wstring name(16384, L'\0');
    DWORD name_length = static_cast<DWORD>(name.size());
    const LSTATUS status = ::RegEnumValueW(key.get(), index, name.data(), &name_length, nullptr,
                                           nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    name.resize(name_length);
    DWORD type = 0;
    const auto data = query_value(key.get(), name.c_str(), type);
    if (!data) continue;
    RegistryValue value;
    value.name = win32::narrow(name);
    if (type == REG_DWORD && data->size() >= 4) {
      value.number = static_cast<std::uint64_t>((*data)[0]) |
                     (static_cast<std::uint64_t>((*data)[1]) << 8) |
                     (static_cast<std::uint64_t>((*data)[2]) << 16) |
                     (static_cast<std::uint64_t>((*data)[3]) << 24);
    } else if (type == REG_QWORD && data->size() >= 8) {
      std::uint64_t number = 0;
      for (int i = 7; i >= 0; --i) number = (number << 8) | (*data)[static_cast<std::size_t>(i)];
      value.number = number;
    } else if (auto text = string_of(*data, type)) {
      value.text = std::move(text);
    } else {
      continue;
    }
    values.push_back(std::move(value));
  }
  return values;
}

std::expected<void, OsError> registry_write_default(std::string_view subkey, std::string_view value,
                                                    RegistryRoot root) {
  const auto wide = wide_key(subkey);
  if (!wide) return std::unexpected(registry_error(ERROR_INVALID_PARAMETER));
  const auto wide_value = win32::widen(value);
  if (!wide_value) return std::unexpected(registry_error(ERROR_INVALID_PARAMETER));
  Key key;
  const LSTATUS created =
      ::RegCreateKeyExW(hive_of(root), wide->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        kReadWrite | view_of(root), nullptr, key.out(), nullptr);
  if (created != ERROR_SUCCESS) return std::unexpected(registry_error(created));
  // The size counts the terminating NUL.
  const auto bytes = static_cast<DWORD>((wide_value->size() + 1) * sizeof(wchar_t));
  const LSTATUS set = ::RegSetValueExW(key.get(), nullptr, 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(wide_value->c_str()), bytes);
  if (set != ERROR_SUCCESS) return std::unexpected(registry_error(set));
  return {};
}

std::expected<void, OsError> registry_delete_tree(std::string_view subkey, RegistryRoot root) {
  const auto wide = wide_key(subkey);
  if (!wide) return std::unexpected(registry_error(ERROR_INVALID_PARAMETER));
  if (root.view == RegistryView::kNative) {
    const LSTATUS status = ::RegDeleteTreeW(hive_of(root), wide->c_str());
    if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
    return {};
  }
  // RegDeleteTreeW takes no view: empty the key opened in its view, then delete it there.
  Key key;
  LSTATUS status = open_key(subkey, root, kReadWrite | DELETE, key);
  if (status == ERROR_SUCCESS) status = ::RegDeleteTreeW(key.get(), nullptr);
  if (status == ERROR_SUCCESS)
    status = ::RegDeleteKeyExW(hive_of(root), wide->c_str(), view_of(root), 0);
  if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
  return {};
}

bool has_administrator_rights() {
  // Membership that counts: a token that is not elevated holds Administrators for denial only,
  // and CheckTokenMembership does not count it.
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  const BOOL checked = ::CheckTokenMembership(nullptr, administrators, &member);
  ::FreeSid(administrators);
  return checked && member;
}

bool only_administrators_can_replace(const std::string& /*path*/) {
  return false;
}

}  // namespace quorvel::platform
