// The MCP stdio server: JSON-RPC 2.0, one message per line, on standard input and output.
//
// Threading: requests are served one at a time on the calling thread, which alone writes the
// output. A tool call blocks the loop until its handler returns.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "mcp/tools/tool.h"
#include "wire/byte_reader.h"
#include "wire/extension.h"

namespace quorvel::mcp {

// Where answers go: one whole line per call; false when it could not be written.
using OutputWriter = std::function<bool(std::string_view line)>;

// Runs one "tools/call" of a catalog tool, given the tool the catalog has under the called name
// and its "arguments" member or nullptr when absent. The server's own runs the tool against the
// extension it was handed; tests and fuzzers put a fake there.
using ToolCaller = std::function<Expected<Json>(const Tool& tool, const Json* arguments)>;

// Answers one request line (without its line end) the way the loop does; appends the answer
// line, if any, with its line feed to `out`. Returns why the loop must stop, when it must: the
// defect of the built-in catalog when the line needed it, or a tool call that could not start
// its worker (no call can be made any more). The line is then not answered.
[[nodiscard]] std::optional<std::string> handle_line(std::string_view line, const ToolCaller& tools,
                                                     std::string& out);

// How the loop ended: its status, and what ended it when that was a failure of its own.
struct ServeEnd {
  int status = 0;
  std::optional<std::string> failure;  // why it ended with status 1; the role reports it
};

// Reads lines until the input ends, fails (an unfinished last line is then dropped) or holds a
// line that is not UTF-8 (status 0), or an answer cannot be written, the built-in catalog
// turns out defective or a tool call could not start its worker (status 1).
[[nodiscard]] ServeEnd serve(const wire::ByteReader& input, const OutputWriter& output,
                             const ToolCaller& tools);

// The `mcp` role over the process's standard streams, its tools calling `extension` (the
// extension, over the bridge of the server's profile, as the command line wires it).
[[nodiscard]] ServeEnd run_server(wire::Extension& extension);

}  // namespace quorvel::mcp
