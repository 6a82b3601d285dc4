// The JSON reader behind json::parse: strict RFC 8259 text to a Json value, accepting and
// refusing what nlohmann's parser does (and building the same values: non-negative integers
// unsigned, negative ones signed, those out of 64-bit range as doubles), with the nesting
// limit built in. One difference: the library stops at a NUL byte as if the text ended there,
// and the reader refuses it. Strings are scanned a word at a time, so that documents, which are
// mostly long strings, parse at several times the library's speed.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "json/json.h"

namespace quorvel::json {

// `max_depth` counts arrays and objects: 1 for "[]", 2 for "[{}]".
[[nodiscard]] std::expected<Json, std::string> read_value(std::string_view text, int max_depth);

}  // namespace quorvel::json
