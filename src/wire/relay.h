// The host's way to pass a message on as the bytes it came in: an extension answer becomes
// the `BridgeResponse` line, and a `BridgeRequest` line the `ExtensionRequest`, without a
// JSON tree, whenever the parts they carry are already in compact form. The bytes are the
// ones that parsing and writing again would give (relayed_response, extension_request);
// everything else is left to that path. Pure; callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::wire {

// How a message's text can go on.
enum class RelayScan {
  kNotJson,  // json::parse refuses the text
  kBytes,    // the spans below carry it
  kParse,    // valid, but only the parsed value says what to do with it
};

// An extension answer with a valid bridge request ID, no "ping", and "result" and "error" (the
// last of each, as the reader keeps them) in compact form. Views into the scanned text.
struct AnswerSpans {
  std::string_view id;      // the ID's characters (no escapes)
  std::string_view result;  // empty when the answer has none
  std::string_view error;   // empty when the answer has none
};

[[nodiscard]] RelayScan scan_answer(std::string_view body, AnswerSpans& spans);

// {"id":..,"result":..,"error":..} and a line feed, with the members the answer has.
[[nodiscard]] std::string relayed_line(const AnswerSpans& spans);

// A `BridgeRequest` with a valid ID, a string "method", and "method" and "args" in compact
// form.
struct RequestSpans {
  std::string_view id;      // the ID's characters (no escapes)
  std::string_view method;  // the method's text, quotes included
  std::string_view args;    // empty when the request has none
};

[[nodiscard]] RelayScan scan_request(std::string_view line, RequestSpans& spans);

// The `ExtensionRequest`'s compact text: {"id","kind":"mcp-request","method","args"}.
[[nodiscard]] std::string extension_request_text(const RequestSpans& spans);

}  // namespace quorvel::wire
