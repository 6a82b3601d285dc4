#include "install/commands.h"

#include "cli/output.h"

namespace quorvel::install {

int install_host_command(std::span<const std::string> /*args*/) {
  return cli::role_unavailable("browser registration");
}

int uninstall_host_command(std::span<const std::string> /*args*/) {
  return cli::role_unavailable("browser registration removal");
}

}  // namespace quorvel::install
