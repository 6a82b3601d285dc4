// The host's side of the bridge: accepts MCP server connections, answers what it can itself
// (extension not ready, duplicate ID, request too large, no answer in time) and forwards the
// rest to the extension, matching each answer to its waiting request by ID.
//
// Threading: run_accept_loop runs on the accept thread and starts one detached thread per
// connection; dispatch_response runs on the main thread. See host/state.h for the locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/state.h"
#include "platform/platform.h"
#include "wire/relay.h"

namespace quorvel::host {

// The largest forwarded request, as compact text without its frame length: 900 KiB, the
// browser bridge message limit that REQUEST_TOO_LARGE names. It lies below the 1 MiB a host
// may write in one frame (wire::kMaxFrameBytes; beyond it the browser closes the port), so a
// request accepted here can always be framed and sent, and a larger one gets that error back
// instead of a frame the writer would drop without a word.
inline constexpr std::size_t kMaxForwardedBytes = 900 * 1024;

// The longest request line the host keeps: 1 MiB. A compact request line is shorter than the
// `ExtensionRequest` it becomes (it lacks "kind"), so every request the bridge client can
// have forwarded fits with room to spare. A longer line is read to its end without being kept
// and answered REQUEST_TOO_LARGE under the ID its first part gives, so that a peer that sends
// no line feed cannot grow the host.
inline constexpr std::size_t kMaxRequestLineBytes = 1024 * 1024;

// Accepts until the listener fails; each connection is served by a thread of its own.
void run_accept_loop(const std::shared_ptr<HostContext>& host, platform::Listener& listener);

// Serves one connection, one request at a time, until it ends; then drops what it left
// waiting.
void serve_connection(HostContext& host, platform::Connection& connection, std::uint64_t number);

// Completes the request waiting under the answer's ID with the line made of its bytes, if one
// waits.
void dispatch_response(HostContext& host, const wire::AnswerSpans& answer);

}  // namespace quorvel::host
