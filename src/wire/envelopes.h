// The envelopes of the bridge and the request ID rule:
//   `BridgeRequest`, a bridge line from client to host: {"id", "method", "args"}
//   `ExtensionRequest`, a frame from host to extension: {"id", "kind", "method", "args"}
//   `BridgeResponse`, a bridge line from host to client: {"id", "result"?, "error"?}
// The bridge client builds requests and reads responses here; the host writes the
// `ExtensionRequest` and the `BridgeResponse` as bytes (wire/relay.h), taking only the error of
// an answer of its own from here. Pure; callable from any thread.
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

// What the first part of a request line that was too long to keep says. Only members whose
// values end within `head` count; of a repeated name the last counts, as the parser has it.
struct RequestHead {
  std::optional<std::string> id;      // a string "id", not yet checked against the rule
  std::optional<std::string> method;  // a string "method"
  bool malformed = false;  // not the start of an object, or an "id" or "method" not a string
};
[[nodiscard]] RequestHead scan_request_head(std::string_view head);

// {"code", "message"}: the error of an answer the host makes itself.
[[nodiscard]] Json error_object(ErrorCode code, std::string_view message);

// {"id", "error": {"code", "message"}}: the handshake's refusal.
[[nodiscard]] Json error_response(const Json& id, ErrorCode code, std::string_view message);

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
