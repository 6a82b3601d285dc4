// The contract catalog: what the MCP server offers an agent (capabilities, instructions and
// the eight tool schemas), kept as a JSON document beside this file and built into the
// program. It is parsed once, on first use, under a once-only guard, and read-only after.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "json/json.h"

namespace quorvel::mcp {

struct ContractCatalog {
  Json capabilities;
  std::string instructions;
  Json tools;
};

// The catalog built into the program, built on first use; or, for a defective built-in
// document (a defect of the build), the defect's message, which the role reports before it
// ends the process.
[[nodiscard]] const std::expected<ContractCatalog, std::string>& contract_catalog();

// Builds a catalog from a document; the error is one of the defect messages.
[[nodiscard]] std::expected<ContractCatalog, std::string> build_catalog(std::string_view document);

// True when the catalog's tools array lists an object whose "name" is `name`, byte for byte.
[[nodiscard]] bool is_catalog_tool(const ContractCatalog& catalog, std::string_view name);

}  // namespace quorvel::mcp
