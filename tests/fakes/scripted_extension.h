// A scripted stand-in for the extension: records every call (method and kernel arguments) and
// answers from a queue of scripted outcomes, in order.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "wire/errors.h"
#include "wire/extension.h"

namespace quorvel::testing {

class ScriptedExtension final : public wire::Extension {
 public:
  struct Call {
    std::string method;
    Json arguments;  // the kernel arguments as an array
  };

  // Queues the next answer: a value, or an error.
  ScriptedExtension& answer(Json value) {
    outcomes_.emplace_back(std::move(value));
    return *this;
  }
  // Queues an error as the bridge would carry it: the code as text.
  ScriptedExtension& fail(std::string code, std::string message) {
    outcomes_.emplace_back(
        std::unexpected(wire::CompanionError::reported(std::move(code), std::move(message))));
    return *this;
  }

  Expected<Json> call(std::string_view method, std::vector<Json> arguments) override {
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
