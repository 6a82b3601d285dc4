#include "cli/mcp_role.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/client.h"
#include "bridge/heartbeat.h"
#include "ids/identifier.h"
#include "ids/profile.h"
#include "mcp/server.h"
#include "platform/std_streams.h"
#include "wire/errors.h"

namespace quorvel::cli {

int run_mcp() {
  const std::string profile = ids::bridge_profile();
  // A report that could not start its thread ends the heartbeat, not the server: the next tool
  // call meets the same and ends the loop.
  const auto heartbeat_ended = [](const wire::CompanionError& error) {
    platform::write_error_line("quorvel-companion: the runtime status heartbeat stopped: " +
                               wire::shown_message(error));
  };
  if (!bridge::start_heartbeat(profile, ids::make_identifier(), heartbeat_ended)) {
    platform::write_error_line("quorvel-companion: cannot start the runtime status heartbeat.");
    return 1;
  }
  const bridge::BridgeClient client;
  bridge::ProfileBridge extension(client, profile);
  const mcp::ServeEnd end = mcp::run_server(extension);
  // A defect of the built-in catalog, or no thread for a call: reported, not recovered from.
  if (end.failure) platform::write_error_line(*end.failure);
  return end.status;
}

}  // namespace quorvel::cli
