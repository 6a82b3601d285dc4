// The host's one way to pass a message on: an extension answer becomes the `BridgeResponse`
// line, and a `BridgeRequest` line the `ExtensionRequest`, made of the bytes they came in.
// A message whose parts are not in the compact writer's form where it matters is first
// rewritten into that form (parsed once and written compactly), then taken like any other, so
// the bytes that go on are always the writer's. Pure; callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::wire {

// What a frame from the extension is.
enum class AnswerKind {
  kNotJson,    // json::parse refuses the text
  kNotObject,  // valid JSON, not an object
  kNoId,       // no string "id"
  kHandshake,  // a "method" of "ping": only the parsed message can be answered
  kBadId,      // a response whose "id" breaks the bridge request ID rule
  kAnswer,     // a response; the spans carry it
};

// An answer's parts ("result" and "error", the last of each, as the reader keeps them), in
// compact form. Views into the scanned text or its rewrite.
struct AnswerSpans {
  std::string_view id;      // the ID's characters (no escapes)
  std::string_view result;  // empty when the answer has none
  std::string_view error;   // empty when the answer has none
};

// `rewritten` receives the writer's form of `body` when it had to be made (the spans and the
// handshake's text are then in it); it stays empty when `body` went on as it is.
[[nodiscard]] AnswerKind scan_answer(std::string_view body, AnswerSpans& spans,
                                     std::string& rewritten);

// The `BridgeResponse`: {"id":..,"result":..,"error":..} and a line feed, with the members
// the spans hold.
[[nodiscard]] std::string relayed_line(const AnswerSpans& spans);

// What a bridge request line is.
enum class RequestKind {
  kNotJson,    // json::parse refuses the text
  kMalformed,  // not an object with a valid "id" and a string "method"
  kRequest,    // the spans carry it
};

// A `BridgeRequest`'s parts in compact form.
struct RequestSpans {
  std::string_view id;      // the ID's characters (no escapes)
  std::string_view method;  // the method's text, quotes included
  std::string_view args;    // empty when the request has none
};

// As scan_answer: `rewritten` holds the writer's form of `line` when it had to be made.
[[nodiscard]] RequestKind scan_request(std::string_view line, RequestSpans& spans,
                                       std::string& rewritten);

// The `ExtensionRequest`'s compact text: {"id","kind":"mcp-request","method","args"}.
[[nodiscard]] std::string extension_request_text(const RequestSpans& spans);

// The characters of a string value in the writer's form ("\"a\\nb\"" gives a, line feed, b).
[[nodiscard]] std::string string_text(std::string_view compact);

}  // namespace quorvel::wire
