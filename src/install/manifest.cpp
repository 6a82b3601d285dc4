#include "install/manifest.h"

#include <algorithm>

#include "install/browsers.h"
#include "json/json.h"

namespace quorvel::install {

bool is_valid_extension_id(std::string_view id) {
  return id.size() == 32 && std::ranges::all_of(id, [](char c) { return c >= 'a' && c <= 'p'; });
}

std::string extension_origin(std::string_view id) {
  return "chrome-extension://" + std::string(id) + "/";
}

std::string manifest_text(std::string_view executable, std::span<const std::string> origins) {
  Json manifest = Json::object();
  manifest["name"] = kHostName;
  manifest["description"] = kHostDescription;
  manifest["path"] = executable;
  manifest["type"] = "stdio";
  manifest["allowed_origins"] = Json::array();
  for (const std::string& origin : origins) manifest["allowed_origins"].push_back(origin);
  return json::write_pretty(manifest) + "\n";
}

std::string mcp_configuration_fragment(std::string_view executable) {
  Json server = Json::object();
  server["command"] = executable;
  server["args"] = Json::array({"mcp"});
  Json fragment = Json::object();
  fragment["mcpServers"]["quorvel"] = std::move(server);
  return json::write_pretty(fragment);
}

}  // namespace quorvel::install
