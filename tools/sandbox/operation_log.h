// Idempotent writes: the first answer to every operation ID, so that an agent that repeats a
// write it was unsure of gets the same answer instead of a second document or suggestion.
//
// Threading: none of its own; the owner serialises every call.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "space.h"

namespace quorvel::sandbox {

class OperationLog {
 public:
  // Looks the request's operation IDs up. nullopt: none was used before, go ahead. A value:
  // the recorded answer, when every ID belongs to this very request (method and arguments).
  // OPERATION_ID_CONFLICT when one was used for something else, or twice in the request.
  [[nodiscard]] Outcome<std::optional<Json>> replay(
      std::string_view method, const Json& request,
      const std::vector<std::string>& operation_ids) const;
  void record(std::string_view method, const Json& request,
              const std::vector<std::string>& operation_ids, const Json& answer);

 private:
  struct Entry {
    std::string request;  // method and compact arguments
    Json answer;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace quorvel::sandbox
