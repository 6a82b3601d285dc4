#include "text/white_space.h"

#include <cstddef>

#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace quorvel::text {

bool is_white_space(char32_t c) {
  return unicode_tables::contains(unicode_tables::kWhiteSpace, c);
}

std::string_view trim_white_space_start(std::string_view valid) {
  std::size_t pos = 0;
  while (pos < valid.size()) {
    std::size_t next = pos;
    if (!is_white_space(decode_utf8(valid, next))) break;
    pos = next;
  }
  return valid.substr(pos);
}

std::string_view trim_white_space_end(std::string_view valid) {
  std::size_t end = valid.size();
  while (end > 0) {
    // Step back to the first byte of the last character.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(valid[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    if (!is_white_space(decode_utf8(valid, pos))) break;
    end = start;
  }
  return valid.substr(0, end);
}

std::string_view trim_white_space(std::string_view valid) {
  return trim_white_space_end(trim_white_space_start(valid));
}

bool is_all_white_space(std::string_view valid) {
  return trim_white_space_start(valid).empty();
}

}  // namespace quorvel::text
