#include "text/quoted.h"

#include <cstdint>

#include "text/hex.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace quorvel::text {
namespace {

// \u{hex}, lower case, no leading zeros.
void append_code_point(std::string& out, char32_t c) {
  char digits[8];
  int n = 0;
  auto value = static_cast<std::uint32_t>(c);
  do {
    digits[n++] = kHexDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  out += "\\u{";
  while (n > 0) out += digits[--n];
  out += '}';
}

bool acts_on_a_terminal(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string visible(std::string_view valid) {
  std::string out;
  out.reserve(valid.size());
  for (std::size_t pos = 0; pos < valid.size();) {
    const std::size_t start = pos;
    const char32_t c = decode_utf8(valid, pos);
    if (acts_on_a_terminal(c)) {
      append_code_point(out, c);
    } else {
      out.append(valid.substr(start, pos - start));
    }
  }
  return out;
}

std::string quoted(std::string_view valid) {
  std::string out;
  out.reserve(valid.size() + 2);
  out += '"';
  for (std::size_t pos = 0; pos < valid.size();) {
    const std::size_t start = pos;
    const char32_t c = decode_utf8(valid, pos);
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (is_printable(c)) {
          out.append(valid.substr(start, pos - start));
        } else {
          append_code_point(out, c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace quorvel::text
