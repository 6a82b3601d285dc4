// The tool dispatcher: runs one "tools/call" by its tool's handler, and the steps several
// tools share (the review-document read, the document reference, operation IDs). Keeps no
// state between calls; runs on the MCP server's request thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "mcp/tools/kernel.h"
#include "wire/errors.h"

namespace quorvel::mcp {

using ToolResult = std::expected<Json, wire::CompanionError>;

// `arguments` is the call's "arguments" member as found, or nullptr when it is absent. The
// tool's calls go to `kernel`: the extension over the bridge of the server's profile, or a
// test's fake.
[[nodiscard]] ToolResult call_tool(Kernel& kernel, std::string_view name, const Json* arguments);

// The document named by `id` (an ID or a "space:" reference), checked for shape and, when
// `expected_version` is given, for its version.
[[nodiscard]] ToolResult read_review_document(Kernel& kernel, std::string_view id,
                                              std::optional<std::uint64_t> expected_version);

// Sets "reference" on an object result from the document it names (its own or the
// arguments' docId or id); anything else comes back unchanged.
[[nodiscard]] Json attach_reference(Json value, const Json& arguments);

// The given operation ID when it is non-empty, else a fresh identifier.
[[nodiscard]] std::string operation_id(const std::optional<std::string>& given);

}  // namespace quorvel::mcp
