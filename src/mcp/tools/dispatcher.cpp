#include "mcp/tools/dispatcher.h"

#include <array>
#include <utility>

namespace quorvel::mcp {
namespace {

using ToolHandler = std::expected<Json, CompanionError> (*)(const std::string& profile,
                                                            const Json& arguments);

struct ToolEntry {
  std::string_view name;
  ToolHandler handler;
};

// The handlers this build carries; a catalog tool without one is refused as not found.
constexpr std::array<ToolEntry, 0> kHandlers{};

// Absent or null arguments are an empty object; any other non-object is refused.
std::expected<Json, CompanionError> normalize_arguments(const Json* arguments) {
  if (arguments == nullptr || arguments->is_null()) return Json::object();
  if (arguments->is_object()) return *arguments;
  return std::unexpected(CompanionError(ErrorCode::kInvalidInput, "Invalid tool arguments"));
}

}  // namespace

std::expected<Json, CompanionError> call_tool(const std::string& profile, std::string_view name,
                                              const Json* arguments) {
  auto normalized = normalize_arguments(arguments);
  if (!normalized) return std::unexpected(std::move(normalized.error()));
  for (const ToolEntry& entry : kHandlers) {
    if (entry.name == name) return entry.handler(profile, *normalized);
  }
  return std::unexpected(
      CompanionError(ErrorCode::kMethodNotFound, "Tool " + std::string(name) + " not found"));
}

}  // namespace quorvel::mcp
