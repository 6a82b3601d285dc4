// Writing to the standard streams from the roles: reports on standard output, one line per
// failure on standard error. A leaf that any role may include.
#pragma once

#include <string_view>

namespace quorvel {

// Writes `text` to standard output as it is. False when the write failed.
bool write_out(std::string_view text);
// Writes `line` and a line feed to standard error.
void write_error_line(std::string_view line);

}  // namespace quorvel
