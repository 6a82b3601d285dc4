// The registration commands as the command line runs them: install-host and repair-host
// (one flow), and uninstall-host. Each prints its report and returns the exit status.
//
// repair-host differs in one point: given no --extension-id, it keeps the extension IDs of the
// manifest it is about to rewrite (when this program wrote it), so that a repair after the
// executable moved, or after an update, needs nothing the user has to look up again.
#pragma once

#include <span>
#include <string>

namespace quorvel::install {

// `args` follow the command word.
[[nodiscard]] int install_host_command(std::span<const std::string> args);
[[nodiscard]] int repair_host_command(std::span<const std::string> args);
[[nodiscard]] int remove_host(std::span<const std::string> args);

}  // namespace quorvel::install
