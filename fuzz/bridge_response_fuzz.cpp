// The bridge client's judgement of a response line, against the rules it follows: the first
// line decides, an over-long line is refused without being read much past the limit, and a
// result or an error comes back only from an object with the request's ID.
//
// Input: read size selector, a 3-byte padding length selector and the padding byte, a head
// length, then the bytes. The response stream is head + padding + tail, produced while it is read,
// so that lines around and far beyond the 1 MiB limit cost a few bytes of input.
#include <cstdint>
#include <optional>
#include <string>

#include "bridge/client.h"
#include "fakes/scripted_stream.h"
#include "json/json.h"
#include "support/check.h"
#include "support/input.h"
#include "text/utf8.h"
#include "text/white_space.h"
#include "wire/bridge_lines.h"

namespace {

using quorvel::Json;

constexpr char kId[] = "0123456789ABCDEF";

struct Verdict {
  std::string code;  // empty for a result
  std::string message;
  Json result;
};

// What the client must make of a line of at most the limit.
Verdict judge(const std::string& line) {
  const auto invalid = [](const char* message) {
    return Verdict{"INVALID_RESPONSE", message, nullptr};
  };
  if (line.empty()) {
    return {
        "EXTENSION_OFFLINE",
        "Browser extension is offline. Open the Quorvel extension popup and connect the bridge.",
        nullptr};
  }
  if (!quorvel::text::is_valid_utf8(line)) return invalid("Invalid bridge response");
  const auto value = quorvel::json::parse(quorvel::text::trim_white_space_end(line));
  if (!value || !value->is_object()) return invalid("Invalid bridge response");
  const auto id = value->find("id");
  if (id == value->end() || !id->is_string() || *id != kId)
    return invalid("Invalid bridge response");
  if (const auto error = value->find("error"); error != value->end()) {
    if (!error->is_object() || !error->contains("code") || !(*error)["code"].is_string() ||
        !error->contains("message") || !(*error)["message"].is_string()) {
      return invalid("Invalid bridge error");
    }
    return {(*error)["code"], (*error)["message"], nullptr};
  }
  if (const auto result = value->find("result"); result != value->end()) return {"", "", *result};
  return invalid("Invalid bridge response");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  if (size < 6) return 0;
  constexpr std::size_t kLimit = bridge::kMaxResponseBytes;
  // Most streams short; the rest around the limit or at twice it.
  const std::size_t low = data[1] | data[2] << 8;
  const std::size_t pad = data[3] % 4 == 0   ? data[1]
                          : data[3] % 4 == 1 ? low
                          : data[3] % 4 == 2 ? kLimit - 32768 + low
                                             : 2 * kLimit + data[1];
  const char pad_byte = static_cast<char>(data[4]);
  const std::string_view bytes = fuzz::as_text(data + 6, size - 6);
  const std::string_view head = bytes.substr(0, std::min<std::size_t>(data[5], bytes.size()));
  const std::string_view tail = bytes.substr(head.size());
  const std::size_t total = head.size() + pad + tail.size();
  // 1 byte to 8 KiB reads; a long stream in pieces of at least a thousandth of it.
  const std::size_t chunk = std::max(std::size_t{1} << (data[0] % 14), total / 1024);
  const auto byte_at = [&](std::size_t i) {
    if (i < head.size()) return head[i];
    if (i < head.size() + pad) return pad_byte;
    return tail[i - head.size() - pad];
  };

  // Where the first line ends, its line feed included.
  std::size_t line_size = total;
  const std::size_t in_head = head.find('\n');
  const std::size_t in_tail = tail.find('\n');
  if (in_head != std::string_view::npos) {
    line_size = in_head + 1;
  } else if (pad > 0 && pad_byte == '\n') {
    line_size = head.size() + 1;
  } else if (in_tail != std::string_view::npos) {
    line_size = head.size() + pad + in_tail + 1;
  }

  testing::ScriptedStream connection(
      {{std::string(head)}, {{}, pad, pad_byte}, {std::string(tail)}}, chunk);
  const Json args = Json::object({{"kernelBridgeVersion", 1}, {"kernelArguments", Json::array()}});
  const quorvel::Expected<Json> outcome =
      bridge::exchange(connection, kId, "readReviewDocument", args);

  // The request went out as one line.
  FUZZ_CHECK(connection.written.ends_with('\n'));
  FUZZ_CHECK(connection.written.find('\n') == connection.written.size() - 1);
  const auto request = json::parse(connection.written);
  FUZZ_CHECK(request && (*request)["id"] == kId && (*request)["args"] == args);

  // Nothing buffered beyond the limit and one read buffer.
  FUZZ_CHECK(connection.bytes_read() <= kLimit + wire::kLineBufferBytes);

  if (line_size > kLimit) {
    FUZZ_CHECK(!outcome.has_value());
    const auto failure = outcome.error().bridge_failure;
    const bool too_large = failure == quorvel::wire::BridgeFailure::kTooLarge;
    const bool not_text = failure == quorvel::wire::BridgeFailure::kMalformedResponse;
    FUZZ_CHECK(too_large || not_text);
    return 0;
  }
  std::string line;
  line.reserve(line_size);
  for (std::size_t i = 0; i < line_size; ++i) line += byte_at(i);
  const Verdict expected = judge(line);
  if (expected.code.empty()) {
    FUZZ_CHECK(outcome.has_value() && *outcome == expected.result);
  } else {
    FUZZ_CHECK(!outcome.has_value());
    FUZZ_CHECK(quorvel::wire::code_text(outcome.error()) == expected.code);
    FUZZ_CHECK(quorvel::wire::shown_message(outcome.error()) == expected.message);
  }
  return 0;
}
