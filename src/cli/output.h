// Writing to the standard streams from the command-line roles.
#pragma once

#include <string_view>

namespace quorvel::cli {

// Writes `text` to standard output as it is. False when the write failed.
bool write_out(std::string_view text);
// Writes `line` and a line feed to standard error.
void write_error_line(std::string_view line);

// For a role that this build does not carry: says so on standard error; status 1.
[[nodiscard]] int role_unavailable(std::string_view role);

}  // namespace quorvel::cli
