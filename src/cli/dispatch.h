// The command line: which role a process plays, the usage text and the version.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorvel::cli {

inline constexpr std::string_view kVersion = QUORVEL_VERSION;
// The bridge protocol versions this build speaks.
inline constexpr int kBridgeProtocolMin = 1;
inline constexpr int kBridgeProtocolMax = 1;

// The usage text, ending in a line feed.
[[nodiscard]] std::string usage_text();

// Runs the role named by `args` (the command line after the program path, valid UTF-8) and
// returns the process's exit status.
[[nodiscard]] int dispatch(std::span<const std::string> args);

}  // namespace quorvel::cli
