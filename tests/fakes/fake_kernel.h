// A scripted stand-in for the extension behind call_kernel: records every call (method and
// kernel arguments) and answers from a queue of scripted outcomes, in order.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "mcp/tools/kernel.h"
#include "wire/errors.h"

namespace quorvel::testing {

class FakeKernel final : public mcp::Kernel {
 public:
  struct Call {
    std::string method;
    Json arguments;  // the kernel arguments as an array
  };

  // Queues the next answer: a value, or an error.
  FakeKernel& answer(Json value) {
    outcomes_.emplace_back(std::move(value));
    return *this;
  }
  // Queues an error as the bridge would carry it: the code as text.
  FakeKernel& fail(std::string code, std::string message) {
    outcomes_.emplace_back(
        std::unexpected(wire::CompanionError::reported(std::move(code), std::move(message))));
    return *this;
  }

  Expected<Json> call_kernel(std::string_view method, std::vector<Json> arguments) override {
    Json list = Json::array();
    for (Json& value : arguments) list.push_back(std::move(value));
    calls.push_back({std::string(method), std::move(list)});
    if (outcomes_.empty()) {
      return std::unexpected(wire::CompanionError::reported(
          "TEST_UNSCRIPTED", "no answer scripted for " + std::string(method)));
    }
    auto outcome = std::move(outcomes_.front());
    outcomes_.pop_front();
    return outcome;
  }

  std::vector<Call> calls;

 private:
  std::deque<Expected<Json>> outcomes_;
};

}  // namespace quorvel::testing
