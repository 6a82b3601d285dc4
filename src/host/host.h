// The Native Messaging host role: started by the browser with the extension's origin. It
// opens the bridge endpoint of its profile, accepts MCP server connections on a thread of
// its own, and reads the extension's frames on the calling thread until the browser closes
// the channel.
#pragma once

#include <string_view>

#include "host/state.h"
#include "wire/byte_reader.h"

namespace quorvel::host {

// The host's exit statuses. The browser only sees that its host ended; the status, and the
// host log's last line that names it, tell the user which of three remedies applies, so each
// cause has a status of its own. 0 and 1 mean what they mean for every command of the program
// (the browser closed the channel; the bridge thread could not start).
//
// Started with something it cannot work with (an origin that is not an extension's, no home
// directory, no bridge directory): fix the registration or the environment. 2, the status of
// a usage error for the other commands.
inline constexpr int kExitCannotStart = 2;
// The extension broke the framing (a frame over wire::kMaxFrameBytes): the stream cannot be
// read on; the extension needs fixing, not this side.
inline constexpr int kExitFrameTooLarge = 3;
// The bridge endpoint cannot be opened, mostly because another host already serves the
// profile (a second browser or browser profile): give one of them another bridge profile.
inline constexpr int kExitEndpointUnavailable = 4;

// Reads frames and hands each message to the handler until the input ends (0) or a frame is
// too large (kExitFrameTooLarge).
[[nodiscard]] int run_input_loop(HostContext& host, const wire::ByteReader& read);

// Runs the host for `origin` and returns the process's exit status.
[[nodiscard]] int run_host(std::string_view origin);

}  // namespace quorvel::host
