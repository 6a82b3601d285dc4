// Unicode white space (the White_Space property), as used to trim and to skip blank input.
#pragma once

#include <string_view>

namespace quorvel::text {

[[nodiscard]] bool is_white_space(char32_t c);

// These take valid UTF-8 and return a view into it.
[[nodiscard]] std::string_view trim_white_space(std::string_view valid);
[[nodiscard]] std::string_view trim_white_space_start(std::string_view valid);
[[nodiscard]] std::string_view trim_white_space_end(std::string_view valid);

// True for the empty text too.
[[nodiscard]] bool is_all_white_space(std::string_view valid);

}  // namespace quorvel::text
