#include "platform/win32/wide.h"

#include <cstddef>
#include <cstdint>

#include "text/utf8.h"

namespace quorvel::platform::win32 {
namespace {

bool is_high_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// Decodes one generalized UTF-8 sequence at `pos` (surrogates allowed, overlong forms and
// values above U+10FFFF not); nullopt when the bytes there are not one.
std::optional<char32_t> decode_generalized(std::string_view in, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(in[i]); };
  const std::uint8_t lead = byte(pos);
  std::size_t length = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (in.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(pos + i);
    if (!text::is_utf8_continuation(next)) return std::nullopt;
    c = (c << 6) | (next & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF) return std::nullopt;
  pos += length;
  return c;
}

}  // namespace

std::string wtf8_from_utf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (is_high_surrogate(c) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    text::append_utf8(out, c);
  }
  return out;
}

std::optional<std::u16string> utf16_from_wtf8(std::string_view wtf8) {
  std::u16string out;
  out.reserve(wtf8.size());
  bool after_high_surrogate = false;
  for (std::size_t pos = 0; pos < wtf8.size();) {
    const std::optional<char32_t> c = decode_generalized(wtf8, pos);
    if (!c) return std::nullopt;
    // Re-joining the two halves would give the same UTF-16 as the four-byte form, so
    // WTF-8 allows only that form; accepting both would make two spellings of one string.
    if (after_high_surrogate && is_low_surrogate(*c)) return std::nullopt;
    after_high_surrogate = is_high_surrogate(*c);
    if (*c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((*c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((*c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(*c);
    }
  }
  return out;
}

}  // namespace quorvel::platform::win32
