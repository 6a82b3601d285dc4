#include "host/router.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "wire/bridge_lines.h"
#include "wire/envelopes.h"
#include "wire/errors.h"
#include "wire/host_log.h"

namespace quorvel::host {
namespace {

using wire::ErrorCode;

constexpr char kDuplicate[] = "Duplicate bridge request ID.";
constexpr char kTooLarge[] = "This request exceeds the browser bridge message limit.";

// The answer to one request and, when the host answered it itself because something in the
// chain failed, what failed, for the log.
struct Forwarded {
  Json answer;
  std::string host_problem;
};

// The checks before anything is registered; nullopt when the request may go on.
std::optional<Forwarded> refusal(HostState& state, const std::string& id) {
  std::lock_guard lock(state.mutex);
  if (!state.extension_ready) {
    return Forwarded{
        wire::error_response(id, ErrorCode::kExtensionOffline, wire::kExtensionNotConnectedMessage),
        "the extension has not completed its handshake"};
  }
  if (state.pending.contains(id)) {
    return Forwarded{wire::error_response(id, ErrorCode::kInvalidInput, kDuplicate),
                     "a request with this ID is already waiting"};
  }
  return std::nullopt;
}

std::string seconds_text(std::chrono::milliseconds wait) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(wait.count()) / 1000.0);
  return text;
}

// Forwards one well-formed request and returns the line to answer with.
Forwarded forward(HostContext& host, const std::string& id, const Json& request,
                  std::uint64_t number) {
  if (auto refused = refusal(host.state, id)) return std::move(*refused);

  const std::string text = json::write_compact(wire::extension_request(id, request));
  if (text.size() > kMaxForwardedBytes) {
    return {wire::error_response(id, ErrorCode::kRequestTooLarge, kTooLarge),
            "the request is " + std::to_string(text.size()) + " bytes, over the " +
                std::to_string(kMaxForwardedBytes) + " the extension may be sent"};
  }

  auto reply = std::make_shared<OneShot<Json>>();
  {
    std::lock_guard lock(host.state.mutex);
    // Another connection may have registered the same ID since the first check.
    if (!host.state.pending.try_emplace(id, PendingRequest{reply, number}).second) {
      return {wire::error_response(id, ErrorCode::kInvalidInput, kDuplicate),
              "a request with this ID is already waiting"};
    }
  }
  // Registered before it is sent, so that an immediate answer finds its entry.
  const bool sent = host.writer.send_text(text);
  if (auto answer = reply->wait_for(host.answer_wait)) return {std::move(*answer), {}};
  {
    std::lock_guard lock(host.state.mutex);
    const auto it = host.state.pending.find(id);
    if (it != host.state.pending.end() && it->second.reply == reply) host.state.pending.erase(it);
  }
  return {wire::error_response(id, ErrorCode::kExtensionOffline, wire::kNoAnswerMessage),
          sent ? "no answer within " + seconds_text(host.answer_wait) + " s"
               : "the request could not be written to the browser, and nothing answered"};
}

// The error code an answer carries, or "ok".
std::string outcome_code(const Json& answer) {
  const auto error = answer.find("error");
  if (error == answer.end()) return "ok";
  if (!error->is_object()) return "malformed error";
  const auto code = error->find("code");
  if (code == error->end() || !code->is_string()) return "malformed error";
  return wire::log_word(code->get_ref<const std::string&>());
}

// One line per request: the method, how it ended, how long it took and its sizes; never its
// arguments or its result.
void log_request(HostContext& host, const std::string& id, const Json& request,
                 const Forwarded& forwarded, std::size_t bytes_in, std::size_t bytes_out,
                 std::chrono::steady_clock::duration elapsed) {
  std::string method = "?";
  if (const auto it = request.find("method"); it != request.end() && it->is_string()) {
    method = wire::log_word(it->get_ref<const std::string&>());
  }
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1f",
                std::chrono::duration<double, std::milli>(elapsed).count());
  std::string text = method + " " + id + ", " + outcome_code(forwarded.answer);
  if (!forwarded.host_problem.empty()) text += " (" + forwarded.host_problem + ")";
  text += ", " + std::string(duration) + " ms, " + std::to_string(bytes_in) + " bytes in, " +
          std::to_string(bytes_out) + " bytes out";
  if (forwarded.host_problem.empty()) {
    host.log.info("request", text);
  } else {
    host.log.problem("request", text);
  }
}

}  // namespace

void serve_connection(HostContext& host, platform::Connection& connection, std::uint64_t number) {
  wire::BridgeLineReader reader(wire::connection_reader(connection));
  for (;;) {
    const wire::LineRead line = reader.read_line();
    if (line.kind == wire::LineRead::Kind::kNotJson) {
      host.log.problem("bridge", "closed a connection whose request line is not JSON");
    } else if (line.kind == wire::LineRead::Kind::kReadFailure) {
      host.log.problem("bridge",
                       "closed a connection: reading it failed, or its line is not UTF-8");
    }
    if (line.kind != wire::LineRead::Kind::kValue) break;
    const std::string* id = wire::bridge_request_id(line.value);
    if (id == nullptr) {
      host.log.problem("bridge", "closed a connection whose request has no valid ID");
      break;
    }
    const auto started = std::chrono::steady_clock::now();
    const Forwarded forwarded = forward(host, *id, line.value, number);
    std::string text;
    json::append_compact(text, forwarded.answer);
    text += '\n';
    // A failed write shows up as the end of the connection on the next read.
    (void)connection.write_all(text);
    log_request(host, *id, line.value, forwarded, line.raw_size, text.size(),
                std::chrono::steady_clock::now() - started);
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
    if (it != host.state.pending.end()) {
      request = std::move(it->second);
      host.state.pending.erase(it);
    }
  }
  if (!request.reply) {
    host.log.problem("frame", "dropped the extension's answer to " + id +
                                  ": no request waits for it (it timed out, or its client left)");
    return;
  }
  request.reply->put(wire::relayed_response(id, std::move(message)));
}

void run_accept_loop(const std::shared_ptr<HostContext>& host, platform::Listener& listener) {
  std::uint64_t number = 0;
  for (;;) {
    auto accepted = listener.accept();
    if (!accepted) {
      host->log.problem("endpoint", "stopped accepting bridge connections: " +
                                        platform::describe(accepted.error()));
      return;
    }
    ++number;
    // Out of threads: this client is closed unserved; later ones may fare better.
    if (!platform::start_thread(
            [host, client = std::shared_ptr<platform::Connection>(std::move(*accepted)), number] {
              serve_connection(*host, *client, number);
            })) {
      host->log.problem("bridge", "closed a connection unserved: no thread could be started");
    }
  }
}

}  // namespace quorvel::host
