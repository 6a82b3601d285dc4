#include "mcp/tools/dispatcher.h"

namespace quorvel::mcp {

namespace {

// Absent or null arguments are an empty object; any other non-object is refused.
Expected<Json> normalize_arguments(const Json* arguments) {
  if (arguments == nullptr || arguments->is_null()) return Json::object();
  if (arguments->is_object()) return *arguments;
  return std::unexpected(invalid_arguments());
}

}  // namespace

Expected<Json> call_tool(wire::Extension& extension, const Tool& tool, const Json* arguments) {
  auto normalized = normalize_arguments(arguments);
  if (!normalized) return normalized;
  if (auto ok = check_arguments(tool.name, tool.checks, *normalized); !ok) return pass_up(ok);
  return tool.handler->run(extension, tool, *normalized);
}

}  // namespace quorvel::mcp
