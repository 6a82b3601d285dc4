// The MCP stdio server: JSON-RPC 2.0, one message per line, on standard input and output.
//
// Threading: requests are served one at a time on the calling thread, which alone writes the
// output. A tool call blocks the loop until its handler returns.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "mcp/tools/dispatcher.h"

namespace quorvel::mcp {

// Where the loop reads its bytes: the number read into the buffer, 0 at the end of the input,
// nullopt when reading failed (which ends the loop like the end of the input, except that an
// unfinished last line is dropped).
using InputReader = std::function<std::optional<std::size_t>(char* buffer, std::size_t size)>;
// Where answers go: one whole line per call; false when it could not be written.
using OutputWriter = std::function<bool(std::string_view line)>;

// Runs one "tools/call" of a catalog tool, given its "arguments" member or nullptr when absent.
// The server's own goes over the bridge of its profile; tests and fuzzers put a fake there.
using ToolCaller = std::function<ToolResult(std::string_view name, const Json* arguments)>;

// Answers one request line (without its line end) the way the loop does; appends the answer
// line, if any, with its line feed to `out`. `profile` is the bridge profile for tool calls.
void handle_line(std::string_view line, const std::string& profile, std::string& out);
void handle_line(std::string_view line, const ToolCaller& tools, std::string& out);

// Reads lines until the input ends or holds a line that is not UTF-8 (status 0) or an answer
// cannot be written (status 1).
[[nodiscard]] int serve(const InputReader& input, const OutputWriter& output,
                        const std::string& profile);
[[nodiscard]] int serve(const InputReader& input, const OutputWriter& output,
                        const ToolCaller& tools);

// The `mcp` role over the process's standard streams.
[[nodiscard]] int run_server();

}  // namespace quorvel::mcp
