// The host's handler for every message from the extension: envelope checks, the "ping"
// handshake that agrees the bridge protocol version (the one message parsed into a value), and
// responses handed to the router as their bytes. Runs on the host's main thread, one message at
// a time.
#pragma once

#include <string_view>

#include "host/state.h"

namespace quorvel::host {

// Takes one frame's body. Sends at most one reply through the writer ({"id": null, "error":
// "Invalid message"} to anything malformed, text that is not JSON included); may set the ready
// flag.
void handle_extension_message(HostContext& host, std::string_view body);

}  // namespace quorvel::host
