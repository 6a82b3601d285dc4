// The runtime status heartbeat: an MCP server tells the extension that it runs, at start and
// then every 60 seconds, on a detached thread that ends with the process.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "bridge/client.h"
#include "wire/errors.h"

namespace quorvel::bridge {

inline constexpr std::chrono::milliseconds kHeartbeatPause = std::chrono::seconds(60);
inline constexpr char kRuntimeStatusMethod[] = "quorvel.runtime_status";

// {"instanceId", "companionVersion", "running": true}
[[nodiscard]] Json runtime_status_args(const std::string& instance_id);

// Called on the heartbeat's thread with the error of a report that could not be made at all
// (no thread for its call); the heartbeat ends there, and the role decides what follows.
using HeartbeatEnd = std::function<void(const wire::CompanionError& error)>;

// Starts the reports; their outcomes are ignored but that one. False when the thread could
// not be started.
[[nodiscard]] bool start_heartbeat(std::string profile, std::string instance_id,
                                   HeartbeatEnd on_end, BridgeClient client = BridgeClient(),
                                   std::chrono::milliseconds pause = kHeartbeatPause);

}  // namespace quorvel::bridge
