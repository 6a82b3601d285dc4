#include "bridge/client.h"

#include <cstdlib>
#include <memory>

#include "bridge/profile.h"
#include "host/framing.h"
#include "ids/identifier.h"
#include "support/one_shot.h"

namespace quorvel::bridge {
namespace {

using mcp::CompanionError;
using mcp::ErrorCode;

constexpr const char* kOffline = kOfflineMessage;
constexpr const char* kNoAnswer = kNoAnswerMessage;
constexpr char kInvalidResponse[] = "Invalid bridge response";
constexpr char kInvalidError[] = "Invalid bridge error";
constexpr char kTooLarge[] = "Browser bridge response is too large.";

std::unexpected<CompanionError> fail(ErrorCode code, const char* message) {
  return std::unexpected(CompanionError(code, message));
}

// Takes the line whole, so that the result (a document, often) is moved out, not copied.
Outcome judge(host::LineRead line, const std::string& request_id) {
  using Kind = host::LineRead::Kind;
  if (line.kind == Kind::kReadFailure) return fail(ErrorCode::kInvalidResponse, kInvalidResponse);
  if (line.kind == Kind::kEnd) return fail(ErrorCode::kExtensionOffline, kOffline);
  if (line.kind == Kind::kTooLarge || line.raw_size > kMaxResponseBytes) {
    return fail(ErrorCode::kResultTooLarge, kTooLarge);
  }
  if (line.kind != Kind::kValue || !line.value.is_object()) {
    return fail(ErrorCode::kInvalidResponse, kInvalidResponse);
  }
  Json& response = line.value;
  const auto id = response.find("id");
  if (id == response.end() || !id->is_string() || *id != request_id) {
    return fail(ErrorCode::kInvalidResponse, kInvalidResponse);
  }
  if (const auto error = response.find("error"); error != response.end()) {
    if (!error->is_object()) return fail(ErrorCode::kInvalidResponse, kInvalidError);
    const auto code = error->find("code");
    const auto message = error->find("message");
    if (code == error->end() || !code->is_string() || message == error->end() ||
        !message->is_string()) {
      return fail(ErrorCode::kInvalidResponse, kInvalidError);
    }
    return std::unexpected(CompanionError(code->get<std::string>(), message->get<std::string>()));
  }
  if (const auto result = response.find("result"); result != response.end()) {
    return std::move(*result);
  }
  return fail(ErrorCode::kInvalidResponse, kInvalidResponse);
}

}  // namespace

Outcome exchange(platform::Connection& connection, const std::string& request_id,
                 std::string_view method, const Json& args) {
  Json request = Json::object();
  request["id"] = request_id;
  request["method"] = method;
  request["args"] = args;
  if (!host::write_bridge_line(connection, request)) {
    return fail(ErrorCode::kExtensionOffline, kOffline);
  }
  host::BridgeLineReader reader(connection);
  return judge(reader.read_line(kMaxResponseBytes), request_id);
}

BridgeClient::Connector BridgeClient::endpoint_connector() {
  return [](const std::string& profile)
             -> std::expected<std::unique_ptr<platform::Connection>, platform::OsError> {
    const std::optional<std::string> home = home_directory();
    if (!home) return std::unexpected(platform::OsError{0, "no home directory"});
    return platform::connect_bridge_endpoint(platform::bridge_endpoint(*home, profile));
  };
}

Outcome BridgeClient::call_bridge(const std::string& profile, std::string_view method,
                                  Json args) const {
  auto channel = std::make_shared<OneShot<Outcome>>();
  // The worker owns copies of everything it uses: it may outlive this call.
  auto started = platform::start_thread([channel, connector = connector_, profile,
                                         method = std::string(method),
                                         args = std::move(args)] {
    const std::string request_id = ids::make_identifier();
    auto connection = connector(profile);
    if (!connection) {
      channel->put(fail(ErrorCode::kExtensionOffline, kOffline));
      return;
    }
    Outcome outcome = exchange(**connection, request_id, method, args);
    connection->reset();  // closed before the outcome is handed over
    channel->put(std::move(outcome));
  });
  if (!started) {
    // Out of threads: no call can be made, and the process has nothing left to serve with.
    (void)platform::write_all(platform::StdStream::kError,
                              "quorvel-companion: cannot start a bridge call thread: " +
                                  started.error().message + "\n");
    std::_Exit(1);
  }
  if (auto outcome = channel->wait_for(wait_)) return std::move(*outcome);
  return fail(ErrorCode::kExtensionOffline, kNoAnswer);
}

Outcome BridgeClient::call_kernel(const std::string& profile, std::string_view method,
                                  std::vector<Json> arguments) const {
  if (arguments.size() > kMaxKernelArguments) {
    return std::unexpected(
        CompanionError(ErrorCode::kInvalidInput, "Invalid kernel bridge arguments")
            .with_domain(mcp::FaultDomain::kEdge));
  }
  Json args = Json::object();
  args["kernelBridgeVersion"] = kKernelBridgeVersion;
  Json list = Json::array();
  for (Json& value : arguments) list.push_back(std::move(value));
  args["kernelArguments"] = std::move(list);
  return call_bridge(profile, method, std::move(args));
}

}  // namespace quorvel::bridge
