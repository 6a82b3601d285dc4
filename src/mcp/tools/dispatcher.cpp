#include "mcp/tools/dispatcher.h"

#include <array>
#include <string>

namespace quorvel::mcp {

using wire::CompanionError;
using wire::ErrorCode;

namespace {

constexpr std::array<const ToolEntry*, 8> kTools{
    &kDocumentCreateTool, &kDocumentReadTool, &kDocumentFindTool,   &kFolderListTool,
    &kCommentListTool,    &kSuggestTool,      &kSuggestionListTool, &kSuggestBatchTool,
};

const ToolEntry* find_tool(std::string_view name) {
  for (const ToolEntry* entry : kTools) {
    if (entry->name == name) return entry;
  }
  return nullptr;
}

// Absent or null arguments are an empty object; any other non-object is refused.
Expected<Json> normalize_arguments(const Json* arguments) {
  if (arguments == nullptr || arguments->is_null()) return Json::object();
  if (arguments->is_object()) return *arguments;
  return std::unexpected(invalid_arguments());
}

}  // namespace

Expected<Json> call_tool(wire::Extension& extension, std::string_view name, const Json* arguments) {
  auto normalized = normalize_arguments(arguments);
  if (!normalized) return normalized;
  const ToolEntry* tool = find_tool(name);
  if (tool == nullptr) {
    return std::unexpected(
        CompanionError(ErrorCode::kMethodNotFound, "Tool " + std::string(name) + " not found"));
  }
  if (auto ok = check_arguments(tool->name, tool->identifier, tool->checks, *normalized); !ok) {
    return pass_up(ok);
  }
  return tool->run(extension, *normalized);
}

Expected<void> pre_check(std::string_view tool, const Json& arguments) {
  const ToolEntry* entry = find_tool(tool);
  if (entry == nullptr) return check_arguments(tool, nullptr, {}, arguments);
  return check_arguments(tool, entry->identifier, entry->checks, arguments);
}

std::span<const ToolEntry* const> tool_table() {
  return kTools;
}

}  // namespace quorvel::mcp
