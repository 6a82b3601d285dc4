// The host's writer of host.log (the format is wire/host_log.h). The browser throws the host's
// standard error away, so this file is where a user, or `status`, learns why the chain broke.
//
// Logging never stops or slows the relay: a call only queues the line, and one background
// thread appends what is queued. When the log cannot be written (a read-only folder, a full
// disk) the lines are dropped; when the queue is full, further lines are dropped and counted,
// and the count is logged once there is room.
//
// Threading: info() and problem() may be called from any thread; flush() from the thread that
// ends the host.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "wire/host_log.h"

namespace quorvel::host {

class HostLog {
 public:
  // Logs into `directory` (the bridge directory); an empty one logs nothing. `bound` is the
  // size past which the file rotates.
  explicit HostLog(std::string directory = {}, std::uint64_t bound = wire::kHostLogBound);

  void info(std::string_view event, std::string_view text);
  void problem(std::string_view event, std::string_view text);

  // Waits at most `limit` until every line logged so far has been written or dropped.
  void flush(std::chrono::milliseconds limit);

 private:
  struct Shared;
  void add(bool problem, std::string_view event, std::string_view text);

  std::shared_ptr<Shared> shared_;
};

}  // namespace quorvel::host
