#include "host/router.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "text/white_space.h"
#include "wire/bridge_lines.h"
#include "wire/envelopes.h"
#include "wire/errors.h"
#include "wire/host_log.h"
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

// The outcome word of an answer's "error" member (nullptr: none): its code, or "ok".
std::string outcome_of_error(const Json* error) {
  if (error == nullptr) return "ok";
  if (!error->is_object()) return "malformed error";
  const auto code = error->find("code");
  if (code == error->end() || !code->is_string()) return "malformed error";
  return wire::log_word(code->get_ref<const std::string&>());
}

RelayedAnswer answer_of(const Json& response) {
  RelayedAnswer answer;
  json::append_compact(answer.line, response);
  answer.line += '\n';
  const auto error = response.find("error");
  answer.outcome = outcome_of_error(error == response.end() ? nullptr : &*error);
  return answer;
}

RelayedAnswer host_answer(const std::string& id, ErrorCode code, std::string_view message) {
  return answer_of(wire::error_response(id, code, message));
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

// Forwards one well-formed request and returns the line to answer with. `extension_request`
// gives the `ExtensionRequest`'s compact text; it is made only once the checks pass. A line
// past kMaxRequestLineBytes (`line_kept` false) was not kept, and is too large whatever it held.
template <typename MakeText>
Forwarded forward(HostContext& host, const std::string& id, MakeText extension_request,
                  std::uint64_t number, bool line_kept, std::size_t line_bytes) {
  if (auto refused = refusal(host.state, id)) return std::move(*refused);

  if (!line_kept) {
    return {host_answer(id, ErrorCode::kRequestTooLarge, kTooLarge),
            "the request line is " + std::to_string(line_bytes) + " bytes, over the " +
                std::to_string(kMaxRequestLineBytes) + " the host reads"};
  }
  const std::string text = extension_request();
  if (text.size() > kMaxForwardedBytes) {
    return {host_answer(id, ErrorCode::kRequestTooLarge, kTooLarge),
            "the request is " + std::to_string(text.size()) + " bytes, over the " +
                std::to_string(kMaxForwardedBytes) + " the extension may be sent"};
  }

  auto reply = std::make_shared<OneShot<RelayedAnswer>>();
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
template <typename MakeText>
void serve_request(HostContext& host, platform::Connection& connection, const std::string& id,
                   std::string_view method, MakeText extension_request, std::size_t bytes_in,
                   std::uint64_t number, bool line_kept = true) {
  const auto started = std::chrono::steady_clock::now();
  const Forwarded forwarded = forward(host, id, extension_request, number, line_kept, bytes_in);
  // A failed write shows up as the end of the connection on the next read.
  (void)connection.write_all(forwarded.answer.line);
  log_request(host, id, wire::log_word(method), forwarded, bytes_in, forwarded.answer.line.size(),
              std::chrono::steady_clock::now() - started);
}

// The text of a compact JSON string ("\"abc\"" gives abc).
std::string string_of(std::string_view compact) {
  if (compact.find('\\') == std::string_view::npos) {
    return std::string(compact.substr(1, compact.size() - 2));
  }
  const auto value = json::parse(compact);
  return value && value->is_string() ? value->get<std::string>() : std::string();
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
      serve_request(
          host, connection, *head.id, head.method.value_or(std::string()),
          [] { return std::string(); }, line.raw_size, number, false);
      continue;
    }
    if (line.kind != wire::LineText::Kind::kText) break;
    const std::string_view text = text::trim_white_space_end(line.text);
    // A request whose parts are compact goes on as its bytes; any other is parsed.
    wire::RequestSpans spans;
    const wire::RelayScan scanned = wire::scan_request(text, spans);
    std::optional<Json> request;
    if (scanned == wire::RelayScan::kParse) {
      if (auto parsed = json::parse(text)) request = std::move(*parsed);
    }
    if (scanned == wire::RelayScan::kNotJson || (scanned == wire::RelayScan::kParse && !request)) {
      host.log.problem("bridge", "closed a connection whose request line is not JSON");
      break;
    }
    if (scanned == wire::RelayScan::kBytes) {
      serve_request(
          host, connection, std::string(spans.id), string_of(spans.method),
          [&spans] { return wire::extension_request_text(spans); }, line.raw_size, number);
      continue;
    }
    const std::string* id = wire::bridge_request_id(*request);
    if (id == nullptr) {
      host.log.problem("bridge", "closed a connection whose request has no valid ID");
      break;
    }
    serve_request(
        host, connection, *id, (*request)["method"].get_ref<const std::string&>(),
        [&] { return json::write_compact(wire::extension_request(*id, *request)); }, line.raw_size,
        number);
  }
  std::lock_guard lock(host.state.mutex);
  std::erase_if(host.state.pending,
                [number](const auto& entry) { return entry.second.connection == number; });
}

namespace {

// Takes the request waiting under `id` out of the table; its reply is empty when none waits.
PendingRequest take_pending(HostContext& host, const std::string& id) {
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
  }
  return request;
}

}  // namespace

void dispatch_response(HostContext& host, const std::string& id, Json message) {
  PendingRequest request = take_pending(host, id);
  if (!request.reply) return;
  request.reply->put(answer_of(wire::relayed_response(id, std::move(message))));
}

void dispatch_response(HostContext& host, const wire::AnswerSpans& answer) {
  const std::string id(answer.id);
  PendingRequest request = take_pending(host, id);
  if (!request.reply) return;
  RelayedAnswer relayed{wire::relayed_line(answer), "ok"};
  if (!answer.error.empty()) {
    // The error is the small part of an answer: parsed for its code alone.
    const auto error = json::parse(answer.error);
    relayed.outcome = error ? outcome_of_error(&*error) : "malformed error";
  }
  request.reply->put(std::move(relayed));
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
