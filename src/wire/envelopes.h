// The envelopes of the bridge and the request ID rule, in one place for both ends:
//   `BridgeRequest`, a bridge line from client to host: {"id", "method", "args"}
//   `ExtensionRequest`, a frame from host to extension: {"id", "kind", "method", "args"}
//   `BridgeResponse`, a bridge line from host to client: {"id", "result"?, "error"?}
// The bridge client builds requests and reads responses; the host reads requests, builds the
// extension's request and builds or relays responses. Pure; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "wire/errors.h"

namespace quorvel::wire {

// 16 characters of 0-9A-Za-z (the form the bridge client makes), or a 36-character UUID.
[[nodiscard]] bool is_bridge_request_id(std::string_view id);

// The `BridgeRequest`, members in this order.
[[nodiscard]] Json bridge_request(const std::string& id, std::string_view method, const Json& args);

// The ID of a well-formed `BridgeRequest` (an object with a string "method" and a string "id"
// that follows the rule), pointing into `request`; nullptr for anything else.
[[nodiscard]] const std::string* bridge_request_id(const Json& request);

// What the first part of a request line that was too long to keep says. Only members whose
// values end within `head` count; of a repeated name the last counts, as the parser has it.
struct RequestHead {
  std::optional<std::string> id;      // a string "id", not yet checked against the rule
  std::optional<std::string> method;  // a string "method"
  bool malformed = false;  // not the start of an object, or an "id" or "method" not a string
};
[[nodiscard]] RequestHead scan_request_head(std::string_view head);

// The `ExtensionRequest` that carries a well-formed request with this ID; "args" is null when
// the request has none.
[[nodiscard]] Json extension_request(const std::string& id, const Json& request);

// {"id", "error": {"code", "message"}}: an answer the host makes itself.
[[nodiscard]] Json error_response(const Json& id, ErrorCode code, std::string_view message);

// The relayed `BridgeResponse`: "id", then "result" and "error" when the extension's answer
// holds them. Takes the answer whole: its result (often a document) moves, not copies.
[[nodiscard]] Json relayed_response(const std::string& id, Json answer);

// What a `BridgeResponse` line's value says about the request with `request_id`.
struct ResponseRead {
  enum class Kind {
    kResult,          // `result` holds it
    kError,           // `code` and `message` hold the error, the code carried unchanged
    kMalformed,       // not an object, another ID, or neither "result" nor "error"
    kMalformedError,  // an "error" that is not an object with string "code" and "message"
  };
  Kind kind;
  Json result;
  std::string code;
  std::string message;
};

// An "error" member wins over a "result". Takes the value whole, so that the result moves out.
[[nodiscard]] ResponseRead read_bridge_response(Json response, const std::string& request_id);

}  // namespace quorvel::wire
