#include "install/manifest.h"

#include "ids/profile.h"
#include "install/browsers.h"
#include "json/json.h"

namespace quorvel::install {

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

Json mcp_server_entry(std::string_view executable, const std::optional<std::string>& profile) {
  Json server = Json::object();
  server["command"] = executable;
  server["args"] = Json::array({"mcp"});
  if (profile) server["env"][ids::kProfileVariable] = *profile;
  return server;
}

Json mcp_servers_document(std::string_view name, Json entry) {
  Json document = Json::object();
  document["mcpServers"][std::string(name)] = std::move(entry);
  return document;
}

std::string mcp_configuration_fragment(std::string_view executable) {
  return json::write_pretty(
      mcp_servers_document(kServerName, mcp_server_entry(executable, std::nullopt)));
}

}  // namespace quorvel::install
