#include "host/router.h"

#include <optional>
#include <utility>

#include "wire/bridge_lines.h"
#include "wire/envelopes.h"
#include "wire/errors.h"

namespace quorvel::host {
namespace {

using wire::ErrorCode;

constexpr char kDuplicate[] = "Duplicate bridge request ID.";
constexpr char kTooLarge[] = "This request exceeds the browser bridge message limit.";

// The checks before anything is registered; nullopt when the request may go on.
std::optional<Json> refusal(HostState& state, const std::string& id) {
  std::lock_guard lock(state.mutex);
  if (!state.extension_ready) {
    return wire::error_response(id, ErrorCode::kExtensionOffline,
                                wire::kExtensionNotConnectedMessage);
  }
  if (state.pending.contains(id)) {
    return wire::error_response(id, ErrorCode::kInvalidInput, kDuplicate);
  }
  return std::nullopt;
}

// Forwards one well-formed request and returns the line to answer with.
Json forward(HostContext& host, const std::string& id, const Json& request, std::uint64_t number) {
  if (auto refused = refusal(host.state, id)) return std::move(*refused);

  const std::string text = json::write_compact(wire::extension_request(id, request));
  if (text.size() > kMaxForwardedBytes) {
    return wire::error_response(id, ErrorCode::kRequestTooLarge, kTooLarge);
  }

  auto reply = std::make_shared<OneShot<Json>>();
  {
    std::lock_guard lock(host.state.mutex);
    // Another connection may have registered the same ID since the first check.
    if (!host.state.pending.try_emplace(id, PendingRequest{reply, number}).second) {
      return wire::error_response(id, ErrorCode::kInvalidInput, kDuplicate);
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
  return wire::error_response(id, ErrorCode::kExtensionOffline, wire::kNoAnswerMessage);
}

}  // namespace

void serve_connection(HostContext& host, platform::Connection& connection, std::uint64_t number) {
  wire::BridgeLineReader reader(wire::connection_reader(connection));
  for (;;) {
    const wire::LineRead line = reader.read_line();
    if (line.kind != wire::LineRead::Kind::kValue) break;
    const std::string* id = wire::bridge_request_id(line.value);
    if (id == nullptr) break;
    // A failed write shows up as the end of the connection on the next read.
    (void)wire::write_bridge_line(connection, forward(host, *id, line.value, number));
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
  request.reply->put(wire::relayed_response(id, std::move(message)));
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
