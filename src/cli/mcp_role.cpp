#include "cli/mcp_role.h"

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/client.h"
#include "bridge/heartbeat.h"
#include "ids/identifier.h"
#include "mcp/server.h"
#include "mcp/tools/kernel.h"
#include "profile/profile.h"
#include "std_streams.h"

namespace quorvel::cli {
namespace {

// The extension over the bridge of one profile, as the tools see it.
class BridgeKernel final : public mcp::Kernel {
 public:
  BridgeKernel(const bridge::BridgeClient& client, std::string profile)
      : client_(client), profile_(std::move(profile)) {}

  std::expected<Json, wire::CompanionError> call_kernel(std::string_view method,
                                                        std::vector<Json> arguments) override {
    return client_.call_kernel(profile_, method, std::move(arguments));
  }

 private:
  const bridge::BridgeClient& client_;
  const std::string profile_;
};

}  // namespace

int run_mcp() {
  const std::string profile = profile::bridge_profile();
  if (!bridge::start_heartbeat(profile, ids::make_identifier())) {
    write_error_line("quorvel-companion: cannot start the runtime status heartbeat.");
    return 1;
  }
  const bridge::BridgeClient client;
  BridgeKernel kernel(client, profile);
  return mcp::run_server(kernel);
}

}  // namespace quorvel::cli
