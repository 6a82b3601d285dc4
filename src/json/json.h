// JSON values with insertion-ordered objects, a parser with a nesting limit, and the two
// writers: compact (everything exchanged with programs) and pretty (documents for people and
// for the browser). Non-ASCII text is written as UTF-8; control characters use the short
// escapes where JSON has them and \u00xx (lower case) otherwise.
//
// Objects keep their members in insertion order; a repeated name in parsed text keeps its first
// position and takes its last value. Member lookup is by hash once an object is wide (see
// indexed_map.h), so no input makes parsing or lookups quadratic.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/indexed_map.h"

namespace quorvel {

using Json = nlohmann::basic_json<json::detail::IndexedMap>;

namespace json {

// Deeper input is refused, so that no input can exhaust the stack.
inline constexpr int kMaxDepth = 128;

// Parses exactly one JSON value; JSON white space may surround it, nothing else may follow.
// The error is the parser's message.
[[nodiscard]] std::expected<Json, std::string> parse(std::string_view text);

[[nodiscard]] std::string write_compact(const Json& value);
// Appends the compact text of `value` to `out`.
void append_compact(std::string& out, const Json& value);
// Appends `text` as a JSON string, exactly as the compact writer writes a string value, without
// making a JSON value of it first (for large texts that are already at hand).
void append_quoted(std::string& out, std::string_view text);
// The same for text known to be UTF-8 (the compact writer's own output, say), without checking
// it again.
void append_quoted_utf8(std::string& out, std::string_view text);
// Two blanks of indent per level; an empty array is "[]" and an empty object "{}".
[[nodiscard]] std::string write_pretty(const Json& value);

}  // namespace json
}  // namespace quorvel
