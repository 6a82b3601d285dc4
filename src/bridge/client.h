// The MCP side of the bridge: one extension call per connection to the host, bounded in time
// and size. A call that brings back no answer of the extension's reports its cause
// (wire::BridgeFailure); the words for it are chosen where the error is shown.
//
// Threading: calls may be made from any thread, several at once; each runs its exchange on
// a worker thread of its own, and the caller waits at most the call bound for it. A worker
// that outlives its caller finishes on its own and its outcome is dropped.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"
#include "platform/platform.h"
#include "wire/errors.h"
#include "wire/extension.h"

namespace quorvel::bridge {

inline constexpr std::chrono::milliseconds kCallWait = std::chrono::seconds(15);
inline constexpr std::size_t kMaxResponseBytes = 1024 * 1024;  // line feed included
inline constexpr std::size_t kMaxKernelArguments = 4;
inline constexpr int kKernelBridgeVersion = 1;

class BridgeClient {
 public:
  // Opens a connection to the host of a bridge profile.
  using Connector =
      std::function<std::expected<std::unique_ptr<platform::Connection>, platform::OsError>(
          const std::string& profile)>;

  // The real endpoint of the profile, under the user's home directory.
  static Connector endpoint_connector();

  explicit BridgeClient(Connector connector = endpoint_connector(),
                        std::chrono::milliseconds wait = kCallWait)
      : connector_(std::move(connector)), wait_(wait) {}

  // Sends {"id", "method", "args"} and returns the response's result or its error. An error
  // with the cause kNoThread means that no call can be made in this process any more: the
  // caller's role ends it.
  [[nodiscard]] Expected<Json> call_bridge(const std::string& profile, std::string_view method,
                                           Json args) const;

 private:
  Connector connector_;
  std::chrono::milliseconds wait_;
};

// The extension as the MCP server's tools ask it: the bridge client bound to one profile, each
// call sent with {"kernelBridgeVersion": 1, "kernelArguments": [...]}, at most four values.
class ProfileBridge final : public wire::Extension {
 public:
  ProfileBridge(const BridgeClient& client, std::string profile)
      : client_(client), profile_(std::move(profile)) {}

  [[nodiscard]] Expected<Json> call(std::string_view method, std::vector<Json> arguments) override;

 private:
  const BridgeClient& client_;
  const std::string profile_;
};

// Judges one exchange on an open connection: writes the request line, reads one response
// line. Exposed for tests.
[[nodiscard]] Expected<Json> exchange(platform::Connection& connection,
                                      const std::string& request_id, std::string_view method,
                                      const Json& args);

}  // namespace quorvel::bridge
