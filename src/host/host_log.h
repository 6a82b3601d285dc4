// The host's diagnostic log: host.log in the bridge directory of its profile, one line per
// event, and host.log.1, the one older file it rotates into. The host writes it (host/); status
// reads the problems back. It holds events only: never a request's arguments, a result,
// document text or a comment.
//
// A line: "<UTC time, ISO 8601> [<process ID>] " + "PROBLEM " when the event is one + the
// event's name + ": " + what happened, e.g.
//   2026-12-17T07:43:57.123Z [4242] PROBLEM endpoint: cannot open ...
// Every piece of text that comes from outside the program passes through log_word() first, so
// that no peer can add a line or hide one.
//
// The writer. The browser throws the host's standard error away, so this file is where a user,
// or `status`, learns why the chain broke.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::host {

inline constexpr char kHostLogName[] = "host.log";
inline constexpr char kHostLogOldName[] = "host.log.1";
// Past this size host.log becomes host.log.1 (replacing the older one) and a new host.log
// starts: the two files keep the recent history within about half a megabyte.
inline constexpr std::uint64_t kHostLogBound = 256 * 1024;

// 2026-12-17T07:43:57.123Z
[[nodiscard]] std::string utc_timestamp(std::chrono::system_clock::time_point time);

// One whole line, its line feed included.
[[nodiscard]] std::string host_log_line(std::chrono::system_clock::time_point time,
                                        std::uint32_t process_id, bool problem,
                                        std::string_view event, std::string_view text);

[[nodiscard]] bool is_problem_line(std::string_view line);

// `value` when it is a plain word of at most `max` ASCII letters, digits, ".", "-" and "_";
// otherwise "?". For names that a peer sends (methods, error codes, versions).
[[nodiscard]] std::string log_word(std::string_view value, std::size_t max = 64);

// The paths of the two files in a bridge directory.
[[nodiscard]] std::string host_log_path(std::string_view directory);
[[nodiscard]] std::string old_host_log_path(std::string_view directory);

// The last `count` problem lines of the log in `directory` (both files), oldest first, without
// their line feeds, each cut to a few hundred bytes and with the characters that would act on a
// terminal shown as \u{hex} (text::visible). Each file is read as the host writes it: only a
// regular file, not through a link, and only its last part (a little more than the bound), so
// a file planted there costs neither a wait nor memory. A missing or unreadable log has none.
[[nodiscard]] std::vector<std::string> recent_host_problems(std::string_view directory,
                                                            std::size_t count);

// The host's first line, of the event kStartEvent: "version <version>, process <ID>, profile
// <profile>, origin <origin>".
inline constexpr char kStartEvent[] = "start";
[[nodiscard]] std::string host_start_text(std::string_view version, std::uint32_t process_id,
                                          std::string_view profile, std::string_view origin);

// The version that the host with process ID `process_id` gave in its start line (the last one
// of that ID), read from the log in `directory` as recent_host_problems reads it; nullopt when
// the log holds none. Which version serves a profile, when the host is not this program's.
[[nodiscard]] std::optional<std::string> started_host_version(std::string_view directory,
                                                              std::uint32_t process_id);

class HostLog {
 public:
  // Logs into `directory` (the bridge directory); an empty one logs nothing. `bound` is the
  // size neither file passes; `repeat_window` how long repeated problems are counted.
  explicit HostLog(std::string directory = {}, std::uint64_t bound = kHostLogBound,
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
