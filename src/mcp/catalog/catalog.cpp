#include "mcp/catalog/catalog.h"

#include <utility>

namespace quorvel::embedded {
extern const std::string_view kCatalogJson;
}  // namespace quorvel::embedded

namespace quorvel::mcp {

namespace {

std::string defect(std::string_view tool, std::string_view what) {
  std::string message = "companion contract catalog declares ";
  return message.append(tool).append(" wrongly: ").append(what);
}

// The checks that run for every tool, from every tool that declares them: a second
// declaration of one must be the same check.
std::expected<void, std::string> merge_every_tool(std::vector<ArgumentCheck>& every_tool,
                                                  std::vector<ArgumentCheck> declared,
                                                  std::string_view tool) {
  for (ArgumentCheck& check : declared) {
    bool known = false;
    for (const ArgumentCheck& earlier : every_tool) {
      if (earlier.name != check.name) continue;
      if (earlier != check) {
        std::string what = check.name;
        what += ": another tool declares it with another check";
        return std::unexpected(defect(tool, what));
      }
      known = true;
    }
    if (!known) every_tool.push_back(std::move(check));
  }
  return {};
}

// Reads the tools' declared checks out of their schemas and binds each named tool to its
// handler. Any other shape of "tools" is served as it is, but offers nothing to call.
std::expected<std::vector<Tool>, std::string> read_tools(Json& tools) {
  std::vector<Tool> callable;
  if (!tools.is_array()) return callable;
  std::vector<DeclaredChecks> declared;
  std::vector<ArgumentCheck> every_tool;
  for (Json& tool : tools) {
    if (!tool.is_object()) continue;
    const auto name = tool.find("name");
    const bool named = name != tool.end() && name->is_string();
    const std::string shown = named ? name->get<std::string>() : std::string("a tool");
    DeclaredChecks checks;
    if (const auto schema = tool.find("inputSchema"); schema != tool.end()) {
      auto read = read_declared_checks(*schema);
      if (!read) return std::unexpected(defect(shown, read.error()));
      checks = std::move(*read);
    }
    if (auto merged = merge_every_tool(every_tool, std::move(checks.every_tool), shown); !merged) {
      return std::unexpected(std::move(merged.error()));
    }
    if (!named) continue;
    const ToolHandler* handler = find_tool_handler(shown);
    if (handler == nullptr) {
      std::string message = "companion contract catalog has no handler for ";
      message += shown;
      return std::unexpected(std::move(message));
    }
    const auto schema = tool.find("inputSchema");
    callable.push_back({shown, schema != tool.end() ? *schema : Json(), {}, handler});
    declared.push_back(std::move(checks));
  }
  for (std::size_t i = 0; i < callable.size(); ++i) {
    std::vector<ArgumentCheck>& checks = callable[i].checks;
    checks = std::move(declared[i].identifier);
    checks.insert(checks.end(), every_tool.begin(), every_tool.end());
    checks.insert(checks.end(), std::make_move_iterator(declared[i].own.begin()),
                  std::make_move_iterator(declared[i].own.end()));
  }
  return callable;
}

}  // namespace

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
  auto callable = read_tools(catalog.tools);
  if (!callable) return std::unexpected(std::move(callable.error()));
  catalog.callable = std::move(*callable);
  return catalog;
}

const std::expected<ContractCatalog, std::string>& contract_catalog() {
  // A function-local static is initialised exactly once even when first uses race.
  static const std::expected<ContractCatalog, std::string> catalog =
      build_catalog(embedded::kCatalogJson);
  return catalog;
}

const Tool* find_tool(const ContractCatalog& catalog, std::string_view name) {
  for (const Tool& tool : catalog.callable) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

}  // namespace quorvel::mcp
