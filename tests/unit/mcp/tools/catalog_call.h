// A tool call as the server makes it: the tool looked up by name in the built-in catalog, then
// run by the dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "mcp/catalog/catalog.h"
#include "mcp/tools/dispatcher.h"

namespace quorvel::mcp {

inline Expected<Json> call_catalog_tool(wire::Extension& extension, std::string_view name,
                                        const Json* arguments) {
  const auto& catalog = contract_catalog();
  const Tool* tool = catalog ? find_tool(*catalog, name) : nullptr;
  if (tool == nullptr) {
    ADD_FAILURE() << "the catalog has no tool " << name;
    return std::unexpected(wire::CompanionError::reported("TEST_NO_TOOL", std::string(name)));
  }
  return call_tool(extension, *tool, arguments);
}

}  // namespace quorvel::mcp
