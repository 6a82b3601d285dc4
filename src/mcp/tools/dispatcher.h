// The tool dispatcher: runs one "tools/call" by its tool's entry in the tool table (the
// arguments normalised to an object, then the tool's pre-check, then its handler). Keeps no
// state between calls; runs on the MCP server's request thread.
#pragma once

#include <span>
#include <string_view>

#include "json/json.h"
#include "mcp/tools/arguments.h"
#include "mcp/tools/tool_entry.h"
#include "wire/extension.h"

namespace quorvel::mcp {

// `arguments` is the call's "arguments" member as found, or nullptr when it is absent. The
// tool's calls go to `extension`: the extension over the bridge of the server's profile, or a
// test's fake.
[[nodiscard]] Expected<Json> call_tool(wire::Extension& extension, std::string_view name,
                                       const Json* arguments);

// The pre-check of the tool named `tool`: for a name that is no tool's, `limit` and `cursor`
// alone.
[[nodiscard]] Expected<void> pre_check(std::string_view tool, const Json& arguments);

// Every tool's entry.
[[nodiscard]] std::span<const ToolEntry* const> tool_table();

}  // namespace quorvel::mcp
