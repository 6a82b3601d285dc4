// The host's byte relay against the parsed path it stands in for. For any text: the compact
// scan accepts exactly what json::parse accepts; it calls the text, and each top-level
// member's value, compact exactly when writing the parsed value gives those bytes back; and
// when the relay takes the text as an extension answer or as a bridge request, the line it
// builds is byte for byte the one built from the parsed value.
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

  wire::AnswerSpans answer;
  const wire::RelayScan answer_scan = wire::scan_answer(text, answer);
  FUZZ_CHECK((answer_scan == wire::RelayScan::kNotJson) == !parsed.has_value());
  if (answer_scan == wire::RelayScan::kBytes) {
    // What the message handler would do with the parsed value: a response, with a valid ID.
    FUZZ_CHECK(parsed->is_object());
    const auto id = parsed->find("id");
    FUZZ_CHECK(id != parsed->end() && id->is_string() && *id == answer.id);
    FUZZ_CHECK(wire::is_bridge_request_id(answer.id));
    const auto method = parsed->find("method");
    FUZZ_CHECK(method == parsed->end() || !method->is_string() || *method != "ping");
    const std::string parsed_line =
        json::write_compact(wire::relayed_response(std::string(answer.id), *parsed)) + "\n";
    FUZZ_CHECK(wire::relayed_line(answer) == parsed_line);
  }

  wire::RequestSpans request;
  const wire::RelayScan request_scan = wire::scan_request(text, request);
  FUZZ_CHECK((request_scan == wire::RelayScan::kNotJson) == !parsed.has_value());
  if (request_scan == wire::RelayScan::kBytes) {
    const std::string* id = wire::bridge_request_id(*parsed);
    FUZZ_CHECK(id != nullptr && *id == request.id);
    FUZZ_CHECK(wire::extension_request_text(request) ==
               json::write_compact(wire::extension_request(*id, *parsed)));
  }
  return 0;
}
