#include "cli/mcp_role.h"

#include <cstdlib>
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
#include "wire/errors.h"

namespace quorvel::cli {
namespace {

// A bridge call that could not start its thread leaves the process nothing to serve with:
// it ends here, from whichever thread made the call, as a defect of the machine.
[[noreturn]] void end_without_threads(const wire::CompanionError& error) {
  write_error_line("quorvel-companion: " + wire::shown_message(error));
  std::_Exit(1);
}

// The extension over the bridge of one profile, as the tools see it.
class BridgeKernel final : public mcp::Kernel {
 public:
  BridgeKernel(const bridge::BridgeClient& client, std::string profile)
      : client_(client), profile_(std::move(profile)) {}

  Expected<Json> call_kernel(std::string_view method, std::vector<Json> arguments) override {
    auto outcome = client_.call_kernel(profile_, method, std::move(arguments));
    if (!outcome && outcome.error().bridge_failure == wire::BridgeFailure::kNoThread) {
      end_without_threads(outcome.error());
    }
    return outcome;
  }

 private:
  const bridge::BridgeClient& client_;
  const std::string profile_;
};

}  // namespace

int run_mcp() {
  const std::string profile = profile::bridge_profile();
  if (!bridge::start_heartbeat(profile, ids::make_identifier(), end_without_threads)) {
    write_error_line("quorvel-companion: cannot start the runtime status heartbeat.");
    return 1;
  }
  const bridge::BridgeClient client;
  BridgeKernel kernel(client, profile);
  const mcp::ServeEnd end = mcp::run_server(kernel);
  // The catalog is part of the build: a defect in it is reported, not recovered from.
  if (end.catalog_defect) write_error_line(*end.catalog_defect);
  return end.status;
}

}  // namespace quorvel::cli
