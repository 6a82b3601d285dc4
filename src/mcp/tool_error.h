// The one conversion that turns a `CompanionError` into the result of a failed "tools/call".
#pragma once

#include "json/json.h"
#include "wire/errors.h"

namespace quorvel::mcp {

// The "result" of a failed tool call: the short form for the argument pre-check's errors,
// otherwise the full form with "structuredContent" and the error object.
[[nodiscard]] Json tool_error_result(const wire::CompanionError& error);

}  // namespace quorvel::mcp
