// The tool dispatcher: runs one "tools/call" by its tool's handler. Keeps no state between
// calls; runs on the MCP server's request thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "json/json.h"
#include "mcp/errors.h"

namespace quorvel::mcp {

// `arguments` is the call's "arguments" member as found, or nullptr when it is absent.
[[nodiscard]] std::expected<Json, CompanionError> call_tool(const std::string& profile,
                                                            std::string_view name,
                                                            const Json* arguments);

}  // namespace quorvel::mcp
