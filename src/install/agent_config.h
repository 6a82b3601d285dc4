// The ready-made ways to add the MCP server to the common agent hosts: the "mcp add" command
// lines of their CLIs, VS Code's and Cursor's forms, and the plain mcpServers JSON that
// install-host prints. Pure functions, and the "agent-config" command that prints them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "install/agent_files.h"
#include "json/json.h"

namespace quorvel::install {

// The shell the printed command lines are written for: the user's own on each system.
enum class Shell { kPosix, kPowerShell };

// `word` as one word of a command line: as it is when every character is plain in that shell,
// else in single quotes. POSIX: a ' becomes '\''. PowerShell: every character that PowerShell
// takes for a single quote (' and the typographic ‘ ’ ‚ ‛) is doubled, and "--", which
// PowerShell would take for its own end of parameters, is quoted too.
[[nodiscard]] std::string shell_word(std::string_view word, Shell shell);

// The text a Windows program must find on its command line to receive the compact JSON text
// of `value` as one argument, built so that it survives PowerShell's passing to a batch file
// (code.cmd) as well: in a string, every character other than ASCII letters, digits, . _ : / -
// and the backslash (written \\ as JSON does) is a \u escape, so there is no blank, no quote
// and nothing cmd.exe acts on; every double quote is escaped with a backslash as the Windows
// command-line rules want. `value` holds objects, arrays and strings only.
[[nodiscard]] std::string windows_json_argument(const Json& value);

// What the agent host must start: the executable (valid UTF-8) and the bridge profile to
// pass in its environment, if any.
struct ServerLaunch {
  std::string executable;
  std::optional<std::string> profile;
  // Started by an agent inside WSL: WSL hands a Windows program only the variables that
  // WSLENV names, so the profile's variable is named there too.
  bool through_wsl = false;
};

// "quorvel", or "quorvel-<profile>" for a profile other than "default", so that the servers
// of two profiles can sit side by side in one agent host.
[[nodiscard]] std::string server_name(const ServerLaunch& launch);

// The forms, one per agent host. Command lines have no line feed. On Windows the command-line
// agents get a second form, for the POSIX shell of an agent inside WSL.
[[nodiscard]] std::string claude_command(const ServerLaunch& launch, Shell shell);
[[nodiscard]] std::string codex_command(const ServerLaunch& launch, Shell shell);
[[nodiscard]] std::string gemini_command(const ServerLaunch& launch, Shell shell);
// {"servers": {<name>: {"type": "stdio", "command", "args"[, "env"]}}} (.vscode/mcp.json),
// pretty.
[[nodiscard]] std::string vscode_servers_json(const ServerLaunch& launch);
// code --add-mcp '<{"name", "type", "command", "args"[, "env"]} as compact JSON>'.
[[nodiscard]] std::string vscode_add_command(const ServerLaunch& launch, Shell shell);
// cursor://anysphere.cursor-deeplink/mcp/install?name=<name>&config=<Base64 of the compact
// mcpServers entry, percent-encoded>.
[[nodiscard]] std::string cursor_link(const ServerLaunch& launch);
// {"mcpServers": {<name>: entry}}, pretty: what install-host prints, with "env" when a
// profile is passed.
[[nodiscard]] std::string mcp_servers_json(const ServerLaunch& launch);

// What "agent-config" prints: every form, or those of `agent` (one of the names the usage lists)
// only. A line naming the shell comes first when a command line is among them. The hosts configured
// by a file are named with the file from `files` that they read.
[[nodiscard]] std::string agent_config_text(const ServerLaunch& launch, Shell shell,
                                            std::optional<std::string_view> agent,
                                            const AgentFiles& files);

// "agent-config [AGENT [--write]]": `args` are the words after the command word. --write puts
// the server in the file of a host configured by a file (claude-desktop, vscode, cursor).
// Returns the exit status: 0, 1 when the executable's path cannot be told or the file cannot
// be written, 2 for a usage error.
[[nodiscard]] int agent_config_command(std::span<const std::string> args);

}  // namespace quorvel::install
