// The router's side of one bridge connection: request lines as any local process may write
// them. Each well-formed request gets exactly one answer, in order, under its own ID: the
// host's refusal, the extension's answer, or the time-out; the first malformed line ends the
// connection silently; and nothing the connection registered stays behind.
//
// Input: a flags byte (extension ready, read size), a byte whose bits say which forwarded
// requests the extension answers, then the bytes the client writes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fakes/scripted_stream.h"
#include "host/extension_messages.h"
#include "host/router.h"
#include "host/state.h"
#include "support/check.h"
#include "support/input.h"
#include "text/utf8.h"
#include "text/white_space.h"
#include "wire/envelopes.h"
#include "wire/frame_codec.h"

namespace {

using quorvel::Json;
using namespace std::chrono_literals;

constexpr char kOrigin[] = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";
// Waits for an answer on behalf of another connection the whole time.
constexpr char kOtherConnection[] = "AAAAAAAAAAAAAAAA";

struct Request {
  std::string id;
  Json forwarded;  // the ExtensionRequest the host must send
};

// The requests the host must serve, in order, up to the first line that ends the connection.
std::vector<Request> served_requests(std::string_view input) {
  std::vector<Request> requests;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    const std::string_view line =
        input.substr(0, end == std::string_view::npos ? input.size() : end + 1);
    input.remove_prefix(line.size());
    if (!quorvel::text::is_valid_utf8(line)) break;
    const auto value = quorvel::json::parse(quorvel::text::trim_white_space_end(line));
    if (!value || !value->is_object()) break;
    const auto id = value->find("id");
    const auto method = value->find("method");
    if (id == value->end() || !id->is_string() || method == value->end() || !method->is_string() ||
        !quorvel::wire::is_bridge_request_id(id->get_ref<const std::string&>())) {
      break;
    }
    Json forwarded = Json::object();
    forwarded["id"] = *id;
    forwarded["kind"] = "mcp-request";
    forwarded["method"] = *method;
    forwarded["args"] = value->contains("args") ? (*value)["args"] : Json(nullptr);
    requests.push_back({*id, std::move(forwarded)});
  }
  return requests;
}

Json host_error(const std::string& id, const char* code, const char* message) {
  return Json::object(
      {{"id", id}, {"error", Json::object({{"code", code}, {"message", message}})}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  using namespace quorvel::host;
  if (size < 2) return 0;
  const bool ready = (data[0] & 1) != 0;
  const std::size_t chunk = fuzz::chunk_size(data[0] >> 1);
  const std::uint8_t answer_bits = data[1];
  const std::string_view input = fuzz::as_text(data + 2, size - 2);

  // The extension: records each forwarded request and answers the ones the script picks, at
  // once, as its answer would arrive on the host's main thread.
  HostContext* self = nullptr;
  std::vector<Json> forwarded;
  std::vector<bool> answered;
  HostContext host(
      [&](std::string_view frame) {
        const auto request = json::parse(frame.substr(wire::kFrameLengthBytes));
        FUZZ_CHECK(request.has_value());
        forwarded.push_back(*request);
        const bool answer = (answer_bits >> (answered.size() % 8) & 1) != 0;
        answered.push_back(answer);
        if (answer) {
          handle_extension_message(
              *self,
              json::write_compact(Json::object(
                  {{"id", (*request)["id"]}, {"result", (*request)["args"]}, {"extra", 1}})));
        }
        return true;
      },
      kOrigin, 0ms);
  self = &host;
  host.state.extension_ready = ready;
  auto other = std::make_shared<platform::OneShot<RelayedAnswer>>();
  host.state.pending.emplace(kOtherConnection, PendingRequest{other, 2});

  testing::ScriptedStream connection(input, chunk);
  serve_connection(host, connection, 1);

  // One answer line per request, in order.
  const std::vector<Request> requests = served_requests(input);
  std::vector<std::string_view> lines = fuzz::split_all(connection.written, '\n');
  FUZZ_CHECK(lines.back().empty());
  lines.pop_back();
  FUZZ_CHECK(lines.size() == requests.size());
  std::size_t sent = 0;
  for (std::size_t k = 0; k < requests.size(); ++k) {
    const std::string& id = requests[k].id;
    Json expected;
    if (!ready) {
      expected = host_error(id, "EXTENSION_OFFLINE",
                            "Open the Quorvel extension popup and connect the browser bridge.");
    } else if (id == kOtherConnection) {
      expected = host_error(id, "INVALID_INPUT", "Duplicate bridge request ID.");
    } else if (json::write_compact(requests[k].forwarded).size() > kMaxForwardedBytes) {
      expected = host_error(id, "REQUEST_TOO_LARGE",
                            "This request exceeds the browser bridge message limit.");
    } else {
      FUZZ_CHECK(sent < forwarded.size());
      FUZZ_CHECK(json::write_compact(forwarded[sent]) ==
                 json::write_compact(requests[k].forwarded));
      expected = answered[sent]
                     ? Json::object({{"id", id}, {"result", requests[k].forwarded["args"]}})
                     : host_error(id, "EXTENSION_OFFLINE", "Browser extension did not respond.");
      ++sent;
    }
    FUZZ_CHECK(lines[k] == json::write_compact(expected));
  }
  FUZZ_CHECK(sent == forwarded.size());

  // Only the other connection's request is left waiting.
  FUZZ_CHECK(host.state.pending.size() == 1 && host.state.pending.contains(kOtherConnection));
  return 0;
}
