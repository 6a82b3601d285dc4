// The contract catalog: what the MCP server offers an agent (capabilities, instructions and
// the eight tool schemas), kept as a JSON document beside this file and built into the
// program. It is parsed once, on first use, under a once-only guard, and read-only after.
//
// The document is also where each tool's pre-check is declared: an "x-pre-check" member in
// a property schema (mcp/tools/arguments.h says what it holds). Building the catalog reads
// those declarations into the callable tools and takes them out of the schemas, so agents get
// the schemas without them.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "mcp/tools/tool.h"

namespace quorvel::mcp {

struct ContractCatalog {
  Json capabilities;
  std::string instructions;
  Json tools;  // as served
  // The tools of `tools` that have a string name, in catalog order.
  std::vector<Tool> callable;
};

// The catalog built into the program, built on first use; or, for a defective built-in
// document (a defect of the build), the defect's message, which the role reports before it
// ends the process.
[[nodiscard]] const std::expected<ContractCatalog, std::string>& contract_catalog();

// Builds a catalog from a document; the error is one of the defect messages.
[[nodiscard]] std::expected<ContractCatalog, std::string> build_catalog(std::string_view document);

// The callable tool whose name is `name`, byte for byte; nullptr when there is none.
[[nodiscard]] const Tool* find_tool(const ContractCatalog& catalog, std::string_view name);

}  // namespace quorvel::mcp
