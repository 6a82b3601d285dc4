#include "operation_log.h"

#include <set>

namespace quorvel::sandbox {
namespace {

std::string request_key(std::string_view method, const Json& request) {
  return std::string(method) + " " + json::write_compact(request);
}

}  // namespace

Outcome<std::optional<Json>> OperationLog::replay(
    std::string_view method, const Json& request,
    const std::vector<std::string>& operation_ids) const {
  const std::string key = request_key(method, request);
  std::set<std::string_view> seen;
  std::optional<Json> answer;
  for (const std::string& id : operation_ids) {
    if (!seen.insert(id).second) {
      return std::unexpected(Failure{wire::ErrorCode::kOperationIdConflict,
                                     "operationId \"" + id + "\" is used twice in one request"});
    }
    const auto it = entries_.find(id);
    if (it == entries_.end()) continue;
    if (it->second.request != key) {
      return std::unexpected(
          Failure{wire::ErrorCode::kOperationIdConflict,
                  "operationId \"" + id + "\" was already used for another request"});
    }
    answer = it->second.answer;
  }
  return answer;
}

void OperationLog::record(std::string_view method, const Json& request,
                          const std::vector<std::string>& operation_ids, const Json& answer) {
  for (const std::string& id : operation_ids)
    entries_[id] = Entry{request_key(method, request), answer};
}

}  // namespace quorvel::sandbox
