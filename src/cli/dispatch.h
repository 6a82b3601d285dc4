// The command line: which role a process plays, and the usage text. The top floor: only
// main.cpp includes it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorvel::cli {

// The usage text, ending in a line feed.
[[nodiscard]] std::string usage_text();

// Runs the role named by `args` (the command line after the program path, valid UTF-8) and
// returns the process's exit status.
[[nodiscard]] int dispatch(std::span<const std::string> args);

}  // namespace quorvel::cli
