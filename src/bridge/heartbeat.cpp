#include "bridge/heartbeat.h"

#include <thread>

#include "version.h"

namespace quorvel::bridge {

Json runtime_status_args(const std::string& instance_id) {
  Json args = Json::object();
  args["instanceId"] = instance_id;
  args["companionVersion"] = kVersion;
  args["running"] = true;
  return args;
}

bool start_heartbeat(std::string profile, std::string instance_id, HeartbeatEnd on_end,
                     BridgeClient client, std::chrono::milliseconds pause) {
  return platform::start_thread([profile = std::move(profile), instance_id = std::move(instance_id),
                                 on_end = std::move(on_end), client = std::move(client), pause] {
           for (;;) {
             const auto outcome = client.call_bridge(profile, kRuntimeStatusMethod,
                                                     runtime_status_args(instance_id));
             if (!outcome && outcome.error().bridge_failure == wire::BridgeFailure::kNoThread) {
               on_end(outcome.error());
               return;
             }
             std::this_thread::sleep_for(pause);
           }
         })
      .has_value();
}

}  // namespace quorvel::bridge
