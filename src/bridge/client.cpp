#include "bridge/client.h"

#include <memory>

#include "ids/identifier.h"
#include "ids/profile.h"
#include "platform/one_shot.h"
#include "wire/bridge_lines.h"
#include "wire/envelopes.h"

namespace quorvel::bridge {
namespace {

using wire::BridgeFailure;
using wire::CompanionError;
using wire::ErrorCode;

std::unexpected<CompanionError> fail(BridgeFailure failure) {
  return std::unexpected(CompanionError::bridge(failure));
}

// Takes the line whole, so that the result (a document, often) is moved out, not copied.
Expected<Json> judge(wire::LineRead line, const std::string& request_id) {
  using Kind = wire::LineRead::Kind;
  if (line.kind == Kind::kReadFailure) return fail(BridgeFailure::kMalformedResponse);
  if (line.kind == Kind::kEnd) return fail(BridgeFailure::kNoHost);
  if (line.kind == Kind::kTooLarge || line.raw_size > kMaxResponseBytes) {
    return fail(BridgeFailure::kTooLarge);
  }
  if (line.kind != Kind::kValue) return fail(BridgeFailure::kMalformedResponse);
  wire::ResponseRead response = wire::read_bridge_response(std::move(line.value), request_id);
  switch (response.kind) {
    case wire::ResponseRead::Kind::kResult:
      return std::move(response.result);
    case wire::ResponseRead::Kind::kError:
      return std::unexpected(
          CompanionError::reported(std::move(response.code), std::move(response.message)));
    case wire::ResponseRead::Kind::kMalformedError:
      return fail(BridgeFailure::kMalformedError);
    case wire::ResponseRead::Kind::kMalformed:
      break;
  }
  return fail(BridgeFailure::kMalformedResponse);
}

}  // namespace

Expected<Json> exchange(platform::Connection& connection, const std::string& request_id,
                        std::string_view method, const Json& args) {
  if (!wire::write_bridge_line(connection, wire::bridge_request(request_id, method, args))) {
    return fail(BridgeFailure::kNoHost);
  }
  wire::BridgeLineReader reader(wire::connection_reader(connection));
  return judge(reader.read_value(kMaxResponseBytes), request_id);
}

BridgeClient::Connector BridgeClient::endpoint_connector() {
  return [](const std::string& profile)
             -> std::expected<std::unique_ptr<platform::Connection>, platform::OsError> {
    const std::optional<std::string> home = ids::home_directory();
    if (!home) return std::unexpected(platform::OsError{0, "no home directory"});
    return platform::connect_bridge_endpoint(platform::bridge_endpoint(*home, profile));
  };
}

Expected<Json> BridgeClient::call_bridge(const std::string& profile, std::string_view method,
                                         Json args) const {
  auto channel = std::make_shared<platform::OneShot<Expected<Json>>>();
  // The worker owns copies of everything it uses: it may outlive this call.
  auto started = platform::start_thread([channel, connector = connector_, profile,
                                         method = std::string(method), args = std::move(args)] {
    const std::string request_id = ids::make_identifier();
    auto connection = connector(profile);
    if (!connection) {
      channel->put(fail(BridgeFailure::kNoHost));
      return;
    }
    Expected<Json> outcome = exchange(**connection, request_id, method, args);
    connection->reset();  // closed before the outcome is handed over
    channel->put(std::move(outcome));
  });
  if (!started) {
    // Out of threads: no call can be made, and the process has nothing left to serve with.
    return std::unexpected(
        CompanionError::bridge(BridgeFailure::kNoThread, started.error().message));
  }
  if (auto outcome = channel->wait_for(wait_)) return std::move(*outcome);
  return fail(BridgeFailure::kNoAnswer);
}

Expected<Json> ProfileBridge::call(std::string_view method, std::vector<Json> arguments) {
  if (arguments.size() > kMaxKernelArguments) {
    return std::unexpected(
        CompanionError(ErrorCode::kInvalidInput, "Invalid kernel bridge arguments")
            .with_domain(wire::FaultDomain::kEdge));
  }
  Json args = Json::object();
  args["kernelBridgeVersion"] = kKernelBridgeVersion;
  Json list = Json::array();
  for (Json& value : arguments) list.push_back(std::move(value));
  args["kernelArguments"] = std::move(list);
  return client_.call_bridge(profile_, method, std::move(args));
}

}  // namespace quorvel::bridge
