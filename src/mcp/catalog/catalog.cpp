#include "mcp/catalog/catalog.h"

#include <utility>

namespace quorvel::embedded {
extern const std::string_view kCatalogJson;
}  // namespace quorvel::embedded

namespace quorvel::mcp {

std::expected<ContractCatalog, std::string> build_catalog(std::string_view document) {
  auto parsed = json::parse(document);
  if (!parsed) {
    return std::unexpected("companion contract catalog is invalid: " + parsed.error());
  }
  Json& root = *parsed;
  // A top-level value that is not an object has none of the three members.
  if (!root.is_object() || !root.contains("capabilities")) {
    return std::unexpected(std::string("companion contract catalog has no capabilities"));
  }
  const auto instructions = root.find("instructions");
  if (instructions == root.end() || !instructions->is_string()) {
    return std::unexpected(std::string("companion contract catalog has no instructions"));
  }
  if (!root.contains("tools")) {
    return std::unexpected(std::string("companion contract catalog has no tools"));
  }
  ContractCatalog catalog;
  catalog.capabilities = std::move(root["capabilities"]);
  catalog.instructions = instructions->get<std::string>();
  catalog.tools = std::move(root["tools"]);
  return catalog;
}

const std::expected<ContractCatalog, std::string>& contract_catalog() {
  // A function-local static is initialised exactly once even when first uses race.
  static const std::expected<ContractCatalog, std::string> catalog =
      build_catalog(embedded::kCatalogJson);
  return catalog;
}

bool is_catalog_tool(const ContractCatalog& catalog, std::string_view name) {
  // Any other shape of "tools" is served as it is, but offers nothing to call.
  if (!catalog.tools.is_array()) return false;
  for (const Json& tool : catalog.tools) {
    if (!tool.is_object()) continue;
    const auto found = tool.find("name");
    if (found != tool.end() && found->is_string() && found->get_ref<const std::string&>() == name) {
      return true;
    }
  }
  return false;
}

}  // namespace quorvel::mcp
