#include "host/router.h"

#include <utility>

#include "mcp/errors.h"

namespace quorvel::host {
namespace {

using mcp::ErrorCode;

constexpr const char* kNotConnected = mcp::kExtensionNotConnectedMessage;
constexpr char kDuplicate[] = "Duplicate bridge request ID.";
constexpr char kTooLarge[] = "This request exceeds the browser bridge message limit.";
constexpr char kNoAnswer[] = "Browser extension did not respond.";

bool is_alphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

Json host_error(const std::string& id, ErrorCode code, const char* message) {
  Json error = Json::object();
  error["code"] = mcp::error_code_name(code);
  error["message"] = message;
  Json response = Json::object();
  response["id"] = id;
  response["error"] = std::move(error);
  return response;
}

// The checks before anything is registered; nullopt when the request may go on.
std::optional<Json> refusal(HostState& state, const std::string& id) {
  std::lock_guard lock(state.mutex);
  if (!state.extension_ready) return host_error(id, ErrorCode::kExtensionOffline, kNotConnected);
  if (state.pending.contains(id)) return host_error(id, ErrorCode::kInvalidInput, kDuplicate);
  return std::nullopt;
}

// Forwards one well-formed request and returns the line to answer with.
Json forward(HostContext& host, const std::string& id, const Json& request,
             std::uint64_t number) {
  if (auto refused = refusal(host.state, id)) return std::move(*refused);

  Json extension_request = Json::object();
  extension_request["id"] = id;
  extension_request["kind"] = "mcp-request";
  extension_request["method"] = request["method"];
  const auto args = request.find("args");
  extension_request["args"] = args == request.end() ? Json(nullptr) : *args;
  const std::string text = json::write_compact(extension_request);
  if (text.size() > kMaxForwardedBytes) return host_error(id, ErrorCode::kRequestTooLarge, kTooLarge);

  auto reply = std::make_shared<OneShot<Json>>();
  {
    std::lock_guard lock(host.state.mutex);
    // Another connection may have registered the same ID since the first check.
    if (!host.state.pending.try_emplace(id, PendingRequest{reply, number}).second) {
      return host_error(id, ErrorCode::kInvalidInput, kDuplicate);
    }
  }
  // Registered before it is sent, so that an immediate answer finds its entry.
  host.writer.send_text(text);
  if (auto answer = reply->wait_for(host.answer_wait)) return std::move(*answer);
  {
    std::lock_guard lock(host.state.mutex);
    const auto it = host.state.pending.find(id);
    if (it != host.state.pending.end() && it->second.reply == reply) host.state.pending.erase(it);
  }
  return host_error(id, ErrorCode::kExtensionOffline, kNoAnswer);
}

// The ID of a well-formed request, or nullptr when the connection must be dropped.
const std::string* request_id(const Json& request) {
  if (!request.is_object()) return nullptr;
  const auto id = request.find("id");
  const auto method = request.find("method");
  if (id == request.end() || !id->is_string() || method == request.end() || !method->is_string()) {
    return nullptr;
  }
  const std::string* text = id->get_ptr<const std::string*>();
  return is_bridge_request_id(*text) ? text : nullptr;
}

}  // namespace

bool is_bridge_request_id(std::string_view id) {
  if (id.size() == 16) {
    for (char c : id) {
      if (!is_alphanumeric(c)) return false;
    }
    return true;
  }
  if (id.size() == 36) {
    for (std::size_t i = 0; i < id.size(); ++i) {
      const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash_place ? id[i] != '-' : !is_hex(id[i])) return false;
    }
    return true;
  }
  return false;
}

void serve_connection(HostContext& host, platform::Connection& connection, std::uint64_t number) {
  BridgeLineReader reader(connection);
  for (;;) {
    const LineRead line = reader.read_line();
    if (line.kind != LineRead::Kind::kValue) break;
    const std::string* id = request_id(line.value);
    if (id == nullptr) break;
    // A failed write shows up as the end of the connection on the next read.
    (void)write_bridge_line(connection, forward(host, *id, line.value, number));
  }
  std::lock_guard lock(host.state.mutex);
  std::erase_if(host.state.pending,
                [number](const auto& entry) { return entry.second.connection == number; });
}

void dispatch_response(HostContext& host, const std::string& id, Json message) {
  PendingRequest request;
  {
    std::lock_guard lock(host.state.mutex);
    const auto it = host.state.pending.find(id);
    if (it == host.state.pending.end()) return;
    request = std::move(it->second);
    host.state.pending.erase(it);
  }
  Json response = Json::object();
  response["id"] = id;
  if (const auto result = message.find("result"); result != message.end()) {
    response["result"] = std::move(*result);
  }
  if (const auto error = message.find("error"); error != message.end()) {
    response["error"] = std::move(*error);
  }
  request.reply->put(std::move(response));
}

void run_accept_loop(const std::shared_ptr<HostContext>& host, platform::Listener& listener) {
  std::uint64_t number = 0;
  for (;;) {
    auto accepted = listener.accept();
    if (!accepted) return;
    ++number;
    // Out of threads: this client is closed unserved; later ones may fare better.
    (void)platform::start_thread(
        [host, client = std::shared_ptr<platform::Connection>(std::move(*accepted)), number] {
          serve_connection(*host, *client, number);
        });
  }
}

}  // namespace quorvel::host
