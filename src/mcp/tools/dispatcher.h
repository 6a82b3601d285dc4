// The tool dispatcher: runs one "tools/call" of a catalog tool (the arguments normalised to an
// object, then the tool's pre-check, then its handler). Keeps no state between calls; runs on
// the MCP server's request thread.
#pragma once

#include "json/json.h"
#include "mcp/tools/arguments.h"
#include "mcp/tools/tool.h"
#include "wire/extension.h"

namespace quorvel::mcp {

// `tool` is the catalog's entry for the called name; `arguments` is the call's "arguments"
// member as found, or nullptr when it is absent. The tool's calls go to `extension`: the
// extension over the bridge of the server's profile, or a test's fake.
[[nodiscard]] Expected<Json> call_tool(wire::Extension& extension, const Tool& tool,
                                       const Json* arguments);

}  // namespace quorvel::mcp
