// The runtime status heartbeat: an MCP server tells the extension that it runs, at start and
// then every 60 seconds, on a detached thread that ends with the process.
#pragma once

#include <chrono>
#include <string>

#include "bridge/client.h"

namespace quorvel::bridge {

inline constexpr std::chrono::milliseconds kHeartbeatPause = std::chrono::seconds(60);
inline constexpr char kRuntimeStatusMethod[] = "quorvel.runtime_status";

// {"instanceId", "companionVersion", "running": true}
[[nodiscard]] Json runtime_status_args(const std::string& instance_id);

// Starts the reports; outcomes are ignored. False when the thread could not be started.
[[nodiscard]] bool start_heartbeat(std::string profile, std::string instance_id,
                                   BridgeClient client = BridgeClient(),
                                   std::chrono::milliseconds pause = kHeartbeatPause);

}  // namespace quorvel::bridge
