// Writing to the standard streams from the roles: reports on standard output, one line per
// failure on standard error.
#pragma once

#include <string_view>

namespace quorvel::platform {

// Writes `text` to standard output as it is. False when the write failed.
bool write_out(std::string_view text);
// Writes `line` and a line feed to standard error.
void write_error_line(std::string_view line);

}  // namespace quorvel::platform
