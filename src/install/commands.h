// The registration commands as the command line runs them: install-host and repair-host
// (one flow), and uninstall-host. Each prints its report and returns the exit status.
#pragma once

#include <span>
#include <string>

namespace quorvel::install {

// `args` follow the command word.
[[nodiscard]] int install_host_command(std::span<const std::string> args);
[[nodiscard]] int remove_host(std::span<const std::string> args);

}  // namespace quorvel::install
