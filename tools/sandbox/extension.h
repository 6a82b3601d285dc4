// The sandbox's extension: answers the methods that the host forwards from MCP servers, from
// a Space, in the shapes the tools rely on, and keeps the runtime status reports it saw.
//
// Threading: every member takes the one lock, so the frame reader and the console thread
// may call it at once. Nothing else is locked while it is held.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "json/json.h"
#include "operation_log.h"
#include "space.h"

namespace quorvel::sandbox {

struct AgentInstance {
  std::string companion_version;
  std::uint64_t reports = 0;
};

class Extension {
 public:
  explicit Extension(Space space) : space_(std::move(space)) {}

  // The result of one forwarded request ({"id", "kind", "method", "args"}), or the error
  // that the extension answers.
  [[nodiscard]] Outcome<Json> answer(std::string_view method, const Json& args);

  // Runs `f` on the space under the lock: the user's side goes through here.
  template <class F>
  decltype(auto) with_space(F&& f) {
    std::lock_guard lock(mutex_);
    return f(space_);
  }

  [[nodiscard]] std::map<std::string, AgentInstance> instances() const;

 private:
  Outcome<Json> answer_locked(std::string_view method, const Json& args);
  Outcome<Json> runtime_status(const Json& args);
  Outcome<Json> create_document(const Json& request);
  Outcome<Json> propose(std::string_view method, const Json& request);

  mutable std::mutex mutex_;
  Space space_;
  OperationLog operations_;
  std::map<std::string, AgentInstance> instances_;
};

}  // namespace quorvel::sandbox
