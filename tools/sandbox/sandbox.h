// One sandbox run: loads the space, starts the host as a browser would, completes the
// handshake, serves the host's requests and the user's console until it is stopped (SIGINT,
// SIGTERM, SIGHUP or "quit") or its host ends (unless it reconnects). Stopping ends the host
// first.
#pragma once

#include <optional>
#include <string>

#include "random_user.h"

namespace quorvel::sandbox {

struct SandboxOptions {
  std::string folder;
  std::string companion;               // the quorvel-companion to start as the host
  std::optional<std::string> profile;  // QUORVEL_BROWSER_PROFILE for the host
  // Start the host again whenever it ends, as a browser does when the extension reconnects.
  bool reconnect = false;
  std::optional<RandomUserOptions> random_user;  // a user who acts without the console
};

// The exit status: 0 when stopped, 1 when the space cannot be loaded, the host cannot be
// started, refuses the handshake or ends on its own without `reconnect`.
[[nodiscard]] int run_sandbox(const SandboxOptions& options);

}  // namespace quorvel::sandbox
