// UTF-16 <-> WTF-8 for the Win32 side of the platform layer. Windows hands out UTF-16 that is
// not guaranteed to be well formed; WTF-8 keeps an unpaired surrogate as its three-byte
// generalized UTF-8 form, so every UTF-16 string survives the round trip, and well-formed
// UTF-16 comes out as plain UTF-8.
//
// The conversions themselves use no system header, so they build and can be tested on any
// platform; the wchar_t adaptors below exist only where wchar_t is UTF-16.
//
// Pure functions; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform::win32 {

// Never fails: a pair becomes one four-byte sequence, a lone surrogate three bytes.
[[nodiscard]] std::string wtf8_from_utf16(std::u16string_view utf16);

// Accepts UTF-8 and the generalized surrogate form of WTF-8. Nullopt for bytes that are
// neither, including a high and a low surrogate encoded separately (that pair has only
// the four-byte form).
[[nodiscard]] std::optional<std::u16string> utf16_from_wtf8(std::string_view wtf8);

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t));

[[nodiscard]] inline std::string narrow(std::wstring_view wide) {
  return wtf8_from_utf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

// Nullopt also for an embedded NUL, which no Win32 string argument can carry.
[[nodiscard]] inline std::optional<std::wstring> widen(std::string_view wtf8) {
  if (wtf8.find('\0') != std::string_view::npos) return std::nullopt;
  std::optional<std::u16string> utf16 = utf16_from_wtf8(wtf8);
  if (!utf16) return std::nullopt;
  return std::wstring(reinterpret_cast<const wchar_t*>(utf16->data()), utf16->size());
}
#endif

}  // namespace quorvel::platform::win32
