// The host manifest that tells a browser how to start this program, and the MCP
// configuration fragment printed for the user. Pure functions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/json.h"

namespace quorvel::install {

inline constexpr std::string_view kHostDescription = "Quorvel browser review bridge";

// The manifest file's bytes: the pretty JSON object and a final line feed. `executable` is
// valid UTF-8; `origins` are written in the order given.
[[nodiscard]] std::string manifest_text(std::string_view executable,
                                        std::span<const std::string> origins);

// The name under which an agent host knows the server.
inline constexpr std::string_view kServerName = "quorvel";

// One server as the agent hosts' JSON configurations describe it: {"command": <executable>,
// "args": ["mcp"]}, and "env": {"QUORVEL_BROWSER_PROFILE": <profile>} when a profile is given.
[[nodiscard]] Json mcp_server_entry(std::string_view executable,
                                    const std::optional<std::string>& profile);

// {"mcpServers": {<name>: <entry>}}: the shape most agent hosts read.
[[nodiscard]] Json mcp_servers_document(std::string_view name, Json entry);

// {"mcpServers": {"quorvel": {"command": <executable>, "args": ["mcp"]}}}, pretty, without a
// final line feed.
[[nodiscard]] std::string mcp_configuration_fragment(std::string_view executable);

}  // namespace quorvel::install
