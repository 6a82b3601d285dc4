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
#include "mcp/tools/kernel.h"
#include "wire/byte_reader.h"

namespace quorvel::mcp {

// Where answers go: one whole line per call; false when it could not be written.
using OutputWriter = std::function<bool(std::string_view line)>;

// Runs one "tools/call" of a catalog tool, given its "arguments" member or nullptr when absent.
// The server's own runs the tool against the kernel it was handed; tests and fuzzers put a
// fake there.
using ToolCaller = std::function<Expected<Json>(std::string_view name, const Json* arguments)>;

// Answers one request line (without its line end) the way the loop does; appends the answer
// line, if any, with its line feed to `out`. Returns the defect of the built-in catalog when
// the line needed the catalog and it is defective; the line is then not answered.
[[nodiscard]] std::optional<std::string> handle_line(std::string_view line, const ToolCaller& tools,
                                                     std::string& out);

// How the loop ended: its status, and the built-in catalog's defect when that ended it.
struct ServeEnd {
  int status = 0;
  std::optional<std::string> catalog_defect;  // status 1; the role reports it
};

// Reads lines until the input ends, fails (an unfinished last line is then dropped) or holds a
// line that is not UTF-8 (status 0), or an answer cannot be written or the built-in catalog
// turns out defective (status 1).
[[nodiscard]] ServeEnd serve(const wire::ByteReader& input, const OutputWriter& output,
                             const ToolCaller& tools);

// The `mcp` role over the process's standard streams, its tools calling `kernel` (the
// extension, over the bridge of the server's profile, as the command line wires it).
[[nodiscard]] ServeEnd run_server(Kernel& kernel);

}  // namespace quorvel::mcp
