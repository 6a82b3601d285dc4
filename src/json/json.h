// JSON values with insertion-ordered objects, a parser with a nesting limit, and the two
// writers: compact (everything exchanged with programs) and pretty (documents for people and
// for the browser). Non-ASCII text is written as UTF-8; control characters use the short
// escapes where JSON has them and \u00xx (lower case) otherwise.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvel {

using Json = nlohmann::ordered_json;

namespace json {

// Deeper input is refused, so that no input can exhaust the stack.
inline constexpr int kMaxDepth = 128;

// Parses exactly one JSON value; JSON white space may surround it, nothing else may follow.
// The error is the parser's message.
[[nodiscard]] std::expected<Json, std::string> parse(std::string_view text);

[[nodiscard]] std::string write_compact(const Json& value);
// Appends the compact text of `value` to `out`.
void append_compact(std::string& out, const Json& value);
// Two blanks of indent per level; an empty array is "[]" and an empty object "{}".
[[nodiscard]] std::string write_pretty(const Json& value);

}  // namespace json
}  // namespace quorvel
