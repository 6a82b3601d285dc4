#include "host/router.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "host/host_log.h"
#include "json/compact_scan.h"
#include "json/json.h"
#include "text/white_space.h"
#include "wire/bridge_lines.h"
#include "wire/envelopes.h"
#include "wire/errors.h"
#include "wire/relay.h"

namespace quorvel::host {
namespace {

using wire::ErrorCode;

constexpr char kDuplicate[] = "Duplicate bridge request ID.";
constexpr char kTooLarge[] = "This request exceeds the browser bridge message limit.";

// The answer to one request and, when the host answered it itself because something in the
// chain failed, what failed, for the log.
struct Forwarded {
  RelayedAnswer answer;
  std::string host_problem;
};

// The outcome word of a relayed answer's "error" (compact text; empty when it has none): its
// code, or "ok".
std::string outcome_of_error(std::string_view error) {
  if (error.empty()) return "ok";
  const json::CompactScan scan = json::scan_compact(error);
  const json::ScannedMember* code = nullptr;
  // Compact text repeats no name, and none but "code" itself is written "code".
  for (const json::ScannedMember& member : scan.members) {
    if (member.name == "code") code = &member;
  }
  if (code == nullptr || code->value.front() != '"') return "malformed error";
  return log_word(wire::string_text(code->value));
}

RelayedAnswer host_answer(const std::string& id, ErrorCode code, std::string_view message) {
  const std::string error = json::write_compact(wire::error_object(code, message));
  return {wire::relayed_line({id, {}, error}), log_word(wire::error_code_name(code))};
}

// The checks before anything is registered; nullopt when the request may go on.
std::optional<Forwarded> refusal(HostState& state, const std::string& id) {
  std::lock_guard lock(state.mutex);
  if (!state.extension_ready) {
    return Forwarded{
        host_answer(id, ErrorCode::kExtensionOffline, wire::kExtensionNotConnectedMessage),
        "the extension has not completed its handshake"};
  }
  if (state.pending.contains(id)) {
    return Forwarded{host_answer(id, ErrorCode::kInvalidInput, kDuplicate),
                     "a request with this ID is already waiting"};
  }
  return std::nullopt;
}

std::string seconds_text(std::chrono::milliseconds wait) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(wait.count()) / 1000.0);
  return text;
}

// Forwards one well-formed request and returns the line to answer with. The
// `ExtensionRequest` is made only once the checks pass. A line past kMaxRequestLineBytes
// (`request` null) was not kept, and is too large whatever it held.
Forwarded forward(HostContext& host, const std::string& id, const wire::RequestSpans* request,
                  std::uint64_t number, std::size_t line_bytes) {
  if (auto refused = refusal(host.state, id)) return std::move(*refused);

  if (request == nullptr) {
    return {host_answer(id, ErrorCode::kRequestTooLarge, kTooLarge),
            "the request line is " + std::to_string(line_bytes) + " bytes, over the " +
                std::to_string(kMaxRequestLineBytes) + " the host reads"};
  }
  const std::string text = wire::extension_request_text(*request);
  if (text.size() > kMaxForwardedBytes) {
    return {host_answer(id, ErrorCode::kRequestTooLarge, kTooLarge),
            "the request is " + std::to_string(text.size()) + " bytes, over the " +
                std::to_string(kMaxForwardedBytes) + " the extension may be sent"};
  }

  auto reply = std::make_shared<platform::OneShot<RelayedAnswer>>();
  {
    std::lock_guard lock(host.state.mutex);
    // Another connection may have registered the same ID since the first check.
    if (!host.state.pending.try_emplace(id, PendingRequest{reply, number}).second) {
      return {host_answer(id, ErrorCode::kInvalidInput, kDuplicate),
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
  return {host_answer(id, ErrorCode::kExtensionOffline, wire::kNoAnswerMessage),
          sent ? "no answer within " + seconds_text(host.answer_wait) + " s"
               : "the request could not be written to the browser, and nothing answered"};
}

// One line per request: the method, how it ended, how long it took and its sizes; never its
// arguments or its result.
void log_request(HostContext& host, const std::string& id, const std::string& method,
                 const Forwarded& forwarded, std::size_t bytes_in, std::size_t bytes_out,
                 std::chrono::steady_clock::duration elapsed) {
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1f",
                std::chrono::duration<double, std::milli>(elapsed).count());
  std::string text = method + " " + id + ", " + forwarded.answer.outcome;
  if (!forwarded.host_problem.empty()) text += " (" + forwarded.host_problem + ")";
  text += ", " + std::string(duration) + " ms, " + std::to_string(bytes_in) + " bytes in, " +
          std::to_string(bytes_out) + " bytes out";
  if (forwarded.host_problem.empty()) {
    host.log.info("request", text);
  } else {
    host.log.problem("request", text);
  }
}

// Forwards one request, writes its answer and logs it. `method` is the request's "method".
void serve_request(HostContext& host, platform::Connection& connection, const std::string& id,
                   std::string_view method, const wire::RequestSpans* request, std::size_t bytes_in,
                   std::uint64_t number) {
  const auto started = std::chrono::steady_clock::now();
  const Forwarded forwarded = forward(host, id, request, number, bytes_in);
  // A failed write shows up as the end of the connection on the next read.
  (void)connection.write_all(forwarded.answer.line);
  log_request(host, id, log_word(method), forwarded, bytes_in, forwarded.answer.line.size(),
              std::chrono::steady_clock::now() - started);
}

}  // namespace

void serve_connection(HostContext& host, platform::Connection& connection, std::uint64_t number) {
  wire::BridgeLineReader reader(wire::connection_reader(connection));
  for (;;) {
    const wire::LineText line = reader.read_text_bounded(kMaxRequestLineBytes);
    if (line.kind == wire::LineText::Kind::kReadFailure) {
      host.log.problem("bridge",
                       "closed a connection: reading it failed, or its line is not UTF-8");
    }
    if (line.kind == wire::LineText::Kind::kTooLarge) {
      // Only the line's first part was kept: it must give the ID to answer under.
      const wire::RequestHead head = wire::scan_request_head(line.text);
      if (head.malformed || !head.id || !wire::is_bridge_request_id(*head.id)) {
        host.log.problem("bridge", "closed a connection whose request line of " +
                                       std::to_string(line.raw_size) +
                                       " bytes gives no valid ID in its first " +
                                       std::to_string(kMaxRequestLineBytes));
        break;
      }
      serve_request(host, connection, *head.id, head.method.value_or(std::string()), nullptr,
                    line.raw_size, number);
      continue;
    }
    if (line.kind != wire::LineText::Kind::kText) break;
    const std::string_view text = text::trim_white_space_end(line.text);
    wire::RequestSpans request;
    std::string rewritten;
    const wire::RequestKind kind = wire::scan_request(text, request, rewritten);
    if (kind == wire::RequestKind::kNotJson) {
      host.log.problem("bridge", "closed a connection whose request line is not JSON");
      break;
    }
    if (kind == wire::RequestKind::kMalformed) {
      host.log.problem("bridge", "closed a connection whose request has no valid ID");
      break;
    }
    serve_request(host, connection, std::string(request.id), wire::string_text(request.method),
                  &request, line.raw_size, number);
  }
  std::lock_guard lock(host.state.mutex);
  std::erase_if(host.state.pending,
                [number](const auto& entry) { return entry.second.connection == number; });
}

void dispatch_response(HostContext& host, const wire::AnswerSpans& answer) {
  const std::string id(answer.id);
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
  request.reply->put({wire::relayed_line(answer), outcome_of_error(answer.error)});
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
