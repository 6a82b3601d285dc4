// The host's writer of host.log (the format is wire/host_log.h). The browser throws the host's
// standard error away, so this file is where a user, or `status`, learns why the chain broke.
//
// Logging never stops or slows the relay: a call only queues the line, and one background
// thread appends what is queued. When the log cannot be written (a read-only folder, a full
// disk) the lines are dropped; when the queue is full, further lines are dropped and counted,
// and the count is logged once there is room.
//
// The bound holds: a write that would take host.log past it rotates the file first (host.log
// becomes host.log.1), so neither file ever passes it. Where the rotation fails (on Windows,
// while another program holds host.log open without delete sharing) the writer stops with one
// line that says so and counts what it does not write; each later write tries the rotation
// again, and once it succeeds the count is logged.
//
// A peer that repeats a fault must not push the other problems out of both files: a problem
// line of a kind (its event and its text with numbers and IDs set aside) that was logged less
// than the repeat window ago is counted instead of written, and the window ends with one line
// "… and N more like it". Other lines are written as they come.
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
  // size neither file passes; `repeat_window` how long repeated problems are counted.
  explicit HostLog(std::string directory = {}, std::uint64_t bound = wire::kHostLogBound,
                   std::chrono::milliseconds repeat_window = std::chrono::seconds(60));

  void info(std::string_view event, std::string_view text);
  void problem(std::string_view event, std::string_view text);

  // Ends the repeat windows open so far (their counts are logged), then waits at most `limit`
  // until every line logged so far has been written or dropped.
  void flush(std::chrono::milliseconds limit);

 private:
  struct Shared;
  void add(bool problem, std::string_view event, std::string_view text);

  std::shared_ptr<Shared> shared_;
};

}  // namespace quorvel::host
