// The `mcp` command put together: the MCP server (mcp/), whose tools reach the extension
// through the bridge client (bridge/) bound to the profile, with the runtime status heartbeat
// beside it. The roles do not know each other; this is where they meet.
#pragma once

namespace quorvel::cli {

// Runs the MCP server on the standard streams for the environment's bridge profile and
// returns the exit status.
[[nodiscard]] int run_mcp();

}  // namespace quorvel::cli
