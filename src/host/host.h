// The Native Messaging host role: started by the browser with the extension's origin.
#pragma once

#include <string_view>

namespace quorvel::host {

// Runs the host for `origin` and returns the process's exit status.
[[nodiscard]] int run_host(std::string_view origin);

}  // namespace quorvel::host
