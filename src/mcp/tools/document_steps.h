// The steps several tools share: the review-document read, the document reference of a
// result, operation IDs, the comment shape and the collaboration instructions. Keep no state
// between calls; run on the MCP server's request thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/json.h"
#include "mcp/tools/arguments.h"
#include "wire/extension.h"

namespace quorvel::mcp {

// The document named by `document_id` (decoded from its reference by the tool's mapper),
// checked for shape and, when `expected_version` is given, for its version.
[[nodiscard]] Expected<Json> read_decoded_document(wire::Extension& extension,
                                                   std::string document_id,
                                                   std::optional<std::uint64_t> expected_version);

// Sets "reference" on an object result from the document it names (its own or the
// arguments' docId or id); anything else comes back unchanged.
[[nodiscard]] Json attach_reference(Json value, const Json& arguments);

// The given operation ID when it is non-empty, else a fresh identifier.
[[nodiscard]] std::string operation_id(const std::optional<std::string>& given);

// A comment of a review document in the shape agents see; INVALID_RESPONSE "Invalid review
// document" for a comment that is not an object with a string "id".
[[nodiscard]] Expected<Json> normalize_comment(const Json& comment);

// {"instructions": global and document texts joined by a blank line}
[[nodiscard]] Expected<Json> read_collaboration(wire::Extension& extension,
                                                const std::string& document_id);

}  // namespace quorvel::mcp
