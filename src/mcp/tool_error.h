// The one conversion that turns a `CompanionError` into the result of a failed "tools/call".
#pragma once

#include "json/json.h"
#include "wire/errors.h"

namespace quorvel::mcp {

// The "result" of a failed tool call: the short validation form for schema-style argument
// messages, otherwise the full form with "structuredContent" and the error object.
[[nodiscard]] Json tool_error_result(const wire::CompanionError& error);

}  // namespace quorvel::mcp
