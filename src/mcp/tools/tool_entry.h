// One tool's contract, declared once, beside its handler: the tool's name, the checks its
// arguments pass before anything is sent (the bounds of its schema in the catalog), and its
// handler, which receives the tool's parameter struct as the struct's mapper filled it.
#pragma once

#include <span>
#include <string_view>
#include <utility>

#include "json/json.h"
#include "mcp/tools/arguments.h"
#include "wire/extension.h"

namespace quorvel::mcp {

struct ToolEntry {
  std::string_view name;
  // `docId` or `id`, checked first; nullptr for a tool that names no document.
  const ArgumentCheck* identifier;
  // The tool's own checks, after `limit` and `cursor`.
  std::span<const ArgumentCheck> checks;
  // Maps the arguments (an object, pre-checked) and runs the handler.
  Expected<Json> (*run)(wire::Extension& extension, const Json& arguments);
};

// The runner of a tool whose mapper is `Map` (arguments -> Expected<Params>) and whose handler
// is `Handle` (extension, Params, arguments -> Expected<Json>); the handler is given the arguments
// too, for what it reports as given (fingerprints, the reference).
template <auto Map, auto Handle>
Expected<Json> map_and_handle(wire::Extension& extension, const Json& arguments) {
  auto params = Map(arguments);
  if (!params) return pass_up(params);
  return Handle(extension, std::move(*params), arguments);
}

// The eight entries, each defined in the file of its handler.
extern const ToolEntry kDocumentCreateTool;
extern const ToolEntry kDocumentReadTool;
extern const ToolEntry kDocumentFindTool;
extern const ToolEntry kFolderListTool;
extern const ToolEntry kCommentListTool;
extern const ToolEntry kSuggestTool;
extern const ToolEntry kSuggestionListTool;
extern const ToolEntry kSuggestBatchTool;

}  // namespace quorvel::mcp
