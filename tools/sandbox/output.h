// The sandbox's two outputs. Standard output is the user's console: listings and the answers
// to the user's commands. Standard error is the log: one line for every request, decision
// and event, prefixed with "quorvel-sandbox: ".
//
// Threading: both may be called from any thread; each call writes whole lines at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/json.h"

namespace quorvel::sandbox {

void log_line(std::string_view text);
void say(std::string_view text);

// The compact JSON text of a value, cut to about `limit` bytes for a log line.
[[nodiscard]] std::string brief(const Json& value, std::size_t limit = 160);

}  // namespace quorvel::sandbox
