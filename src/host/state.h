// What the host's threads share: `HostState` (the pending-request table and the
// extension-ready flag, behind one lock), the `ExtensionWriter`, the host log, the origin the
// host was started for, and the time limit of a forwarded request.
//
// Threading: the main thread (extension input), the accept thread and one thread per bridge
// connection use one `HostContext`, held by shared_ptr so that detached threads never
// outlive it. `HostState::mutex` is held only for one lookup or update, never during I/O or
// a wait, and never together with the writer's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host/extension_writer.h"
#include "host/host_log.h"
#include "platform/one_shot.h"

namespace quorvel::host {

// How long a forwarded request waits for the extension's answer. Four times the MCP server's
// own 15 s per call (bridge::kCallWait) on purpose: a caller's bound always runs out first, so
// the host never cuts a call short, whatever bound its caller chose; the host's wait only ends
// what callers left behind: the pending entry, the connection's thread, and the caller's
// worker still blocked on the connection, which the late EXTENSION_OFFLINE answer releases.
inline constexpr std::chrono::milliseconds kAnswerWait = std::chrono::seconds(60);

// What the main thread hands a waiting connection: the `BridgeResponse` line, ready to write
// (its line feed included), and the outcome word of the request's log line.
struct RelayedAnswer {
  std::string line;
  std::string outcome;
};

struct PendingRequest {
  std::shared_ptr<platform::OneShot<RelayedAnswer>> reply;
  std::uint64_t connection = 0;
};

struct HostState {
  std::mutex mutex;
  std::unordered_map<std::string, PendingRequest> pending;
  bool extension_ready = false;
};

struct HostContext {
  HostContext(ExtensionWriter::Output output, std::string extension_origin,
              std::chrono::milliseconds wait = kAnswerWait, std::string log_directory = {})
      : writer(std::move(output)),
        log(std::move(log_directory)),
        origin(std::move(extension_origin)),
        answer_wait(wait) {}

  HostState state;
  ExtensionWriter writer;
  HostLog log;
  const std::string origin;
  const std::chrono::milliseconds answer_wait;
};

}  // namespace quorvel::host
