// The eight tool handlers. Each takes the arguments object (already normalised to an
// object) and returns the result value or the error; each runs the pre-check itself first.
#pragma once

#include "json/json.h"
#include "mcp/tools/dispatcher.h"
#include "mcp/tools/kernel.h"
#include "wire/errors.h"

namespace quorvel::mcp {

[[nodiscard]] ToolResult space_document_create(Kernel& kernel, const Json& arguments);
[[nodiscard]] ToolResult space_document_read(Kernel& kernel, const Json& arguments);
[[nodiscard]] ToolResult space_document_find(Kernel& kernel, const Json& arguments);
[[nodiscard]] ToolResult space_folder_list(Kernel& kernel, const Json& arguments);
[[nodiscard]] ToolResult space_comment_list(Kernel& kernel, const Json& arguments);
[[nodiscard]] ToolResult space_suggest(Kernel& kernel, const Json& arguments);
[[nodiscard]] ToolResult space_suggest_batch(Kernel& kernel, const Json& arguments);
[[nodiscard]] ToolResult space_suggestion_list(Kernel& kernel, const Json& arguments);

// A comment of a review document in the shape agents see; INVALID_INPUT "Invalid tool
// arguments" for a comment that is not an object with a string "id".
[[nodiscard]] ToolResult normalize_comment(const Json& comment);

// {"instructions": global and document texts joined by a blank line}
[[nodiscard]] ToolResult read_collaboration(Kernel& kernel, const std::string& document_id);

}  // namespace quorvel::mcp
