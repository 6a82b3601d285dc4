// The extension, as the MCP server's tools ask it: its document engine holds the documents and
// does all document work. One call at a time; the program's own is the bridge client bound to
// the server's profile (bridge::ProfileBridge); tests put a scripted one in its place.
#pragma once

#include <string_view>
#include <vector>

#include "json/json.h"
#include "wire/errors.h"

namespace quorvel::wire {

class Extension {
 public:
  virtual ~Extension() = default;
  // Sends `method` with {"kernelBridgeVersion": 1, "kernelArguments": arguments} (at most
  // four) and returns the extension's answer or its error. An error whose bridge_failure is
  // kNoThread means that no call can be made in this process any more.
  [[nodiscard]] virtual Expected<Json> call(std::string_view method,
                                            std::vector<Json> arguments) = 0;
};

}  // namespace quorvel::wire
