// The registration commands: install-host, repair-host and uninstall-host.
#pragma once

#include <span>
#include <string>

namespace quorvel::install {

// install-host and repair-host (the same flow); `args` follow the command word.
[[nodiscard]] int install_host_command(std::span<const std::string> args);
[[nodiscard]] int uninstall_host_command(std::span<const std::string> args);

}  // namespace quorvel::install
