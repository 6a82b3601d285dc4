#include "bridge/client.h"

#include <cstdlib>
#include <memory>

#include "ids/identifier.h"
#include "profile/profile.h"
#include "support/one_shot.h"
#include "wire/bridge_lines.h"
#include "wire/envelopes.h"

namespace quorvel::bridge {
namespace {

using wire::CompanionError;
using wire::ErrorCode;

constexpr char kInvalidResponse[] = "Invalid bridge response";
constexpr char kInvalidError[] = "Invalid bridge error";
constexpr char kTooLarge[] = "Browser bridge response is too large.";

std::unexpected<CompanionError> fail(ErrorCode code, const char* message) {
  return std::unexpected(CompanionError(code, message));
}

// Takes the line whole, so that the result (a document, often) is moved out, not copied.
Outcome judge(wire::LineRead line, const std::string& request_id) {
  using Kind = wire::LineRead::Kind;
  if (line.kind == Kind::kReadFailure) return fail(ErrorCode::kInvalidResponse, kInvalidResponse);
  if (line.kind == Kind::kEnd) return fail(ErrorCode::kExtensionOffline, wire::kOfflineMessage);
  if (line.kind == Kind::kTooLarge || line.raw_size > kMaxResponseBytes) {
    return fail(ErrorCode::kResultTooLarge, kTooLarge);
  }
  if (line.kind != Kind::kValue) return fail(ErrorCode::kInvalidResponse, kInvalidResponse);
  wire::ResponseRead response = wire::read_bridge_response(std::move(line.value), request_id);
  switch (response.kind) {
    case wire::ResponseRead::Kind::kResult:
      return std::move(response.result);
    case wire::ResponseRead::Kind::kError:
      return std::unexpected(CompanionError(std::move(response.code), std::move(response.message)));
    case wire::ResponseRead::Kind::kMalformedError:
      return fail(ErrorCode::kInvalidResponse, kInvalidError);
    case wire::ResponseRead::Kind::kMalformed:
      break;
  }
  return fail(ErrorCode::kInvalidResponse, kInvalidResponse);
}

}  // namespace

Outcome exchange(platform::Connection& connection, const std::string& request_id,
                 std::string_view method, const Json& args) {
  if (!wire::write_bridge_line(connection, wire::bridge_request(request_id, method, args))) {
    return fail(ErrorCode::kExtensionOffline, wire::kOfflineMessage);
  }
  wire::BridgeLineReader reader(wire::connection_reader(connection));
  return judge(reader.read_line(kMaxResponseBytes), request_id);
}

BridgeClient::Connector BridgeClient::endpoint_connector() {
  return [](const std::string& profile)
             -> std::expected<std::unique_ptr<platform::Connection>, platform::OsError> {
    const std::optional<std::string> home = profile::home_directory();
    if (!home) return std::unexpected(platform::OsError{0, "no home directory"});
    return platform::connect_bridge_endpoint(platform::bridge_endpoint(*home, profile));
  };
}

Outcome BridgeClient::call_bridge(const std::string& profile, std::string_view method,
                                  Json args) const {
  auto channel = std::make_shared<OneShot<Outcome>>();
  // The worker owns copies of everything it uses: it may outlive this call.
  auto started = platform::start_thread([channel, connector = connector_, profile,
                                         method = std::string(method), args = std::move(args)] {
    const std::string request_id = ids::make_identifier();
    auto connection = connector(profile);
    if (!connection) {
      channel->put(fail(ErrorCode::kExtensionOffline, wire::kOfflineMessage));
      return;
    }
    Outcome outcome = exchange(**connection, request_id, method, args);
    connection->reset();  // closed before the outcome is handed over
    channel->put(std::move(outcome));
  });
  if (!started) {
    // Out of threads: no call can be made, and the process has nothing left to serve with.
    (void)platform::write_all(
        platform::StdStream::kError,
        "quorvel-companion: cannot start a bridge call thread: " + started.error().message + "\n");
    std::_Exit(1);
  }
  if (auto outcome = channel->wait_for(wait_)) return std::move(*outcome);
  return fail(ErrorCode::kExtensionOffline, wire::kNoAnswerMessage);
}

Outcome BridgeClient::call_kernel(const std::string& profile, std::string_view method,
                                  std::vector<Json> arguments) const {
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
  return call_bridge(profile, method, std::move(args));
}

}  // namespace quorvel::bridge
