// The host's relay against the parsed value it stands in for. For any text: the compact scan
// accepts exactly what json::parse accepts; it calls the text, and each top-level member's
// value, compact exactly when writing the parsed value gives those bytes back; the relay tells
// an extension's frame and a bridge request line apart as the parsed value does; and the line
// it builds is byte for byte the one built from the parsed value.
//
// Input: the text itself (one frame body or one trimmed request line).
#include <cstdint>
#include <string>

#include "json/compact_scan.h"
#include "json/json.h"
#include "support/check.h"
#include "support/input.h"
#include "wire/envelopes.h"
#include "wire/relay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view text = fuzz::as_text(data, size);

  const json::CompactScan scan = json::scan_compact(text);
  const auto parsed = json::parse(text);
  FUZZ_CHECK(scan.valid == parsed.has_value());
  if (parsed) {
    FUZZ_CHECK(scan.compact == (json::write_compact(*parsed) == text));
    FUZZ_CHECK(scan.object == parsed->is_object());
    for (const json::ScannedMember& member : scan.members) {
      const auto value = json::parse(member.value);
      FUZZ_CHECK(value.has_value());
      FUZZ_CHECK(member.value_compact == (json::write_compact(*value) == member.value));
    }
  } else {
    FUZZ_CHECK(scan.members.empty());
  }

  const auto string_member = [&](const char* name) -> const std::string* {
    if (!parsed || !parsed->is_object()) return nullptr;
    const auto it = parsed->find(name);
    return it != parsed->end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* id = string_member("id");
  const std::string* method = string_member("method");

  wire::AnswerSpans answer;
  std::string rewritten;
  const wire::AnswerKind answer_kind = wire::scan_answer(text, answer, rewritten);
  FUZZ_CHECK(rewritten.empty() || rewritten == json::write_compact(*parsed));
  // The message handler's order of checks, on the parsed value.
  const auto expected_answer = [&] {
    using Kind = wire::AnswerKind;
    if (!parsed) return Kind::kNotJson;
    if (!parsed->is_object()) return Kind::kNotObject;
    if (id == nullptr) return Kind::kNoId;
    if (method != nullptr && *method == "ping") return Kind::kHandshake;
    return wire::is_bridge_request_id(*id) ? Kind::kAnswer : Kind::kBadId;
  }();
  FUZZ_CHECK(answer_kind == expected_answer);
  if (answer_kind == wire::AnswerKind::kAnswer) {
    FUZZ_CHECK(answer.id == *id);
    Json response = Json::object();
    response["id"] = *id;
    for (const char* name : {"result", "error"}) {
      if (const auto it = parsed->find(name); it != parsed->end()) response[name] = *it;
    }
    FUZZ_CHECK(wire::relayed_line(answer) == json::write_compact(response) + "\n");
  }

  wire::RequestSpans request;
  const wire::RequestKind request_kind = wire::scan_request(text, request, rewritten);
  FUZZ_CHECK(rewritten.empty() || rewritten == json::write_compact(*parsed));
  const bool well_formed = id != nullptr && method != nullptr && wire::is_bridge_request_id(*id);
  const wire::RequestKind expected_request =
      !parsed ? wire::RequestKind::kNotJson
              : (well_formed ? wire::RequestKind::kRequest : wire::RequestKind::kMalformed);
  FUZZ_CHECK(request_kind == expected_request);
  if (request_kind == wire::RequestKind::kRequest) {
    FUZZ_CHECK(request.id == *id);
    FUZZ_CHECK(wire::string_text(request.method) == *method);
    Json forwarded = Json::object();
    forwarded["id"] = *id;
    forwarded["kind"] = "mcp-request";
    forwarded["method"] = *method;
    const auto args = parsed->find("args");
    forwarded["args"] = args == parsed->end() ? Json(nullptr) : *args;
    FUZZ_CHECK(wire::extension_request_text(request) == json::write_compact(forwarded));
  }
  return 0;
}
