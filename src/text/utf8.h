// UTF-8 checks and decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::text {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Decodes the scalar value that starts at `pos` of valid UTF-8 and advances `pos` past it.
[[nodiscard]] char32_t decode_utf8(std::string_view valid, std::size_t& pos);

// Appends the UTF-8 form of scalar value `c`.
void append_utf8(std::string& out, char32_t c);

}  // namespace quorvel::text
