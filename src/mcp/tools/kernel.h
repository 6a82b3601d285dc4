// The kernel is the extension's document engine, which holds the documents and does all
// document work; the tools reach it only through `call_kernel`, one call at a time, over the
// bridge of the server's profile. Tests put a scripted fake in its place.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "wire/errors.h"

namespace quorvel::mcp {

class Kernel {
 public:
  virtual ~Kernel() = default;
  // Sends `method` with {"kernelBridgeVersion": 1, "kernelArguments": arguments} (at most
  // four) and returns the extension's answer or its error.
  [[nodiscard]] virtual Expected<Json> call_kernel(std::string_view method,
                                                   std::vector<Json> arguments) = 0;
};

}  // namespace quorvel::mcp
