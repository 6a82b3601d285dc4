// The Native Messaging host role: started by the browser with the extension's origin. It
// opens the bridge endpoint of its profile, accepts MCP server connections on a thread of
// its own, and reads the extension's frames on the calling thread until the browser closes
// the channel.
#pragma once

#include <string_view>

#include "host/state.h"
#include "wire/byte_reader.h"

namespace quorvel::host {

// "chrome-extension://" + 32 letters from a to p + "/".
[[nodiscard]] bool is_extension_origin(std::string_view origin);

// Reads frames and hands each message to the handler until the input ends (0) or a frame is
// too large (3).
[[nodiscard]] int run_input_loop(HostContext& host, const wire::ByteReader& read);

// Runs the host for `origin` and returns the process's exit status.
[[nodiscard]] int run_host(std::string_view origin);

}  // namespace quorvel::host
