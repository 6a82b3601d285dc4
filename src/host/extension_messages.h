// The host's handler for every message from the extension: envelope checks, the "ping"
// handshake that agrees the bridge protocol version, and responses handed to the router.
// Runs on the host's main thread, one message at a time.
#pragma once

#include <string_view>

#include "host/state.h"
#include "json/json.h"

namespace quorvel::host {

// Sends at most one reply through the writer; may set the ready flag.
void handle_extension_message(HostContext& host, Json message);

// {"id": null, "error": "Invalid message"}; `why` goes to the host log.
void send_invalid_message(HostContext& host, std::string_view why);

}  // namespace quorvel::host
