#include "host/host_log.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/path.h"
#include "platform/platform.h"
#include "text/lossy.h"
#include "text/quoted.h"

namespace quorvel::host {

namespace {

constexpr std::string_view kProblemMark = "PROBLEM ";

std::string in_directory(std::string_view directory, std::string_view name) {
  return platform::join_path(directory, name, platform::native_path_style());
}

// How much of each file is read, from its end: the whole of a file the host keeps within its
// bound, and no more of one that something else made large.
constexpr std::uint64_t kReadBytes = kHostLogBound + 64 * 1024;
// A shown line is cut after this many bytes; the host's own lines are far shorter.
constexpr std::size_t kShownLineBytes = 400;

// Each whole line of the log in `directory`, oldest first, without its line feed. Each file is
// read as the host writes it: only a regular file, not through a link, and only its tail.
template <typename Visit>
void for_each_line(std::string_view directory, Visit visit) {
  for (const std::string& path : {old_host_log_path(directory), host_log_path(directory)}) {
    const auto text = platform::read_file_tail(path, kReadBytes);
    if (!text) continue;
    std::string_view lines = *text;
    // A tail that starts inside a line starts with the next.
    if (lines.size() == kReadBytes)
      lines.remove_prefix(std::min(lines.size(), lines.find('\n') + 1));
    while (!lines.empty()) {
      const std::size_t end = lines.find('\n');
      // A line cut short by a write in progress is not yet a line.
      if (end == std::string_view::npos) break;
      visit(lines.substr(0, end));
      lines.remove_prefix(end + 1);
    }
  }
}

// A problem line as status shows it: cut to a sensible length, and with what would act on a
// terminal made visible.
std::string shown_problem(std::string_view line) {
  const bool cut = line.size() > kShownLineBytes;
  if (cut) line = line.substr(0, kShownLineBytes);
  std::string shown = text::visible(text::to_text_lossy(line));
  // A character that the cut split shows as one U+FFFD at the end.
  if (cut) shown += " …";
  return shown;
}

}  // namespace

std::string utc_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto milliseconds = floor<std::chrono::milliseconds>(time);
  const auto day = floor<days>(milliseconds);
  const year_month_day date{day};
  const hh_mm_ss clock{milliseconds - day};
  char text[32];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::string host_log_line(std::chrono::system_clock::time_point time, std::uint32_t process_id,
                          bool problem, std::string_view event, std::string_view text) {
  std::string line = utc_timestamp(time);
  line += " [";
  line += std::to_string(process_id);
  line += "] ";
  if (problem) line += kProblemMark;
  line += event;
  line += ": ";
  // The program's own text never holds a line end; should one slip in, it stays one line.
  for (const char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  return line;
}

bool is_problem_line(std::string_view line) {
  const std::size_t close = line.find("] ");
  return close != std::string_view::npos && line.substr(close + 2).starts_with(kProblemMark);
}

std::string log_word(std::string_view value, std::size_t max) {
  if (value.empty() || value.size() > max) return "?";
  for (const char c : value) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) return "?";
  }
  return std::string(value);
}

std::string host_log_path(std::string_view directory) {
  return in_directory(directory, kHostLogName);
}

std::string old_host_log_path(std::string_view directory) {
  return in_directory(directory, kHostLogOldName);
}

std::vector<std::string> recent_host_problems(std::string_view directory, std::size_t count) {
  std::vector<std::string> problems;
  for_each_line(directory, [&](std::string_view line) {
    if (is_problem_line(line)) problems.push_back(shown_problem(line));
  });
  if (problems.size() > count) {
    problems.erase(problems.begin(), problems.end() - static_cast<std::ptrdiff_t>(count));
  }
  return problems;
}

std::string host_start_text(std::string_view version, std::uint32_t process_id,
                            std::string_view profile, std::string_view origin) {
  std::string text = "version ";
  text += version;
  text += ", process ";
  text += std::to_string(process_id);
  text += ", profile ";
  text += profile;
  text += ", origin ";
  text += origin;
  return text;
}

std::optional<std::string> started_host_version(std::string_view directory,
                                                std::uint32_t process_id) {
  std::string mark = "[";
  mark += std::to_string(process_id);
  mark += "] ";
  mark += kStartEvent;
  mark += ": version ";
  std::optional<std::string> version;
  for_each_line(directory, [&](std::string_view line) {
    const std::size_t at = line.find(mark);
    // The mark follows the time, which holds no "[".
    if (at == std::string_view::npos || line.substr(0, at).find('[') != std::string_view::npos)
      return;
    std::string_view rest = line.substr(at + mark.size());
    rest = rest.substr(0, rest.find(','));
    if (const std::string word = log_word(rest); word != "?") version = word;
  });
  return version;
}

// ---- the writer
namespace {

// Lines waiting beyond this are dropped: a log that cannot keep up must not grow the host.
constexpr std::size_t kMaxQueuedLines = 4096;
// Kinds of problem followed at once; a new kind beyond them is written as it comes.
constexpr std::size_t kMaxRepeatKinds = 256;
// Kept free below the bound for the line that says the writer stopped.
constexpr std::uint64_t kStopLineRoom = 512;

using SteadyClock = std::chrono::steady_clock;

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The kind of a problem: its event and its text with every word that holds a digit (numbers,
// IDs, sizes, times) set aside, so that one fault repeated with other IDs is one kind.
std::string kind_of(std::string_view event, std::string_view text) {
  std::string kind(event);
  kind += ": ";
  for (std::size_t i = 0; i < text.size();) {
    if (!is_word_byte(text[i])) {
      kind += text[i++];
      continue;
    }
    std::size_t end = i;
    bool digit = false;
    for (; end < text.size() && is_word_byte(text[end]); ++end) {
      if (text[end] >= '0' && text[end] <= '9') digit = true;
    }
    if (digit) {
      kind += '#';
    } else {
      kind.append(text.substr(i, end - i));
    }
    i = end;
  }
  return kind;
}

}  // namespace

struct HostLog::Shared {
  Shared(std::string dir, std::uint64_t size_bound, std::chrono::milliseconds window)
      : directory(std::move(dir)),
        path(host_log_path(directory)),
        old_path(old_host_log_path(directory)),
        bound(size_bound),
        repeat_window(window) {}

  // A kind of problem seen within its window: when the window ends, and how many more came.
  struct Repeats {
    SteadyClock::time_point until;
    std::string event;
    std::uint64_t more = 0;
  };

  const std::string directory;
  const std::string path;
  const std::string old_path;
  const std::uint64_t bound;
  const std::chrono::milliseconds repeat_window;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;
  std::size_t dropped = 0;
  std::map<std::string, Repeats> repeats;  // by kind
  bool writing = false;
  bool writer_started = false;

  // The writer thread's own: host.log's size when known, and the lines not written since a
  // rotation failed (nullopt while writing goes on).
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> stopped_lines;

  static std::string line_of(bool problem, std::string_view event, std::string_view text) {
    return host_log_line(std::chrono::system_clock::now(), platform::process_id(), problem, event,
                         text);
  }

  // Queues the count of each window that has ended (every window when `all`); the lock is held.
  void end_windows(bool all) {
    const auto now = SteadyClock::now();
    for (auto it = repeats.begin(); it != repeats.end();) {
      if (!all && it->second.until > now) {
        ++it;
        continue;
      }
      if (it->second.more > 0) {
        queue.push_back(line_of(true, it->second.event,
                                "… and " + std::to_string(it->second.more) + " more like it"));
      }
      it = repeats.erase(it);
    }
  }

  // The writer thread: appends whatever is queued, one batch per write, and ends the repeat
  // windows as they run out.
  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      const auto ready = [this] { return !queue.empty() || dropped != 0; };
      if (repeats.empty()) {
        changed.wait(lock, ready);
      } else {
        auto first = SteadyClock::time_point::max();
        for (const auto& entry : repeats) first = std::min(first, entry.second.until);
        changed.wait_until(lock, first, ready);
      }
      end_windows(false);
      if (!ready()) continue;
      std::string batch;
      for (std::string& line : queue) batch += line;
      queue.clear();
      if (dropped != 0) {
        batch +=
            line_of(true, "log",
                    std::to_string(dropped) + " lines were dropped: the log could not keep up");
        dropped = 0;
      }
      writing = true;
      lock.unlock();
      write(batch);
      lock.lock();
      writing = false;
      changed.notify_all();
    }
  }

  // Appends `lines`; false when the file could not be written (the lines are lost).
  bool append(std::string_view lines) {
    const auto after = platform::append_file(path, lines);
    if (!after) {
      size.reset();
      return false;
    }
    size = *after;
    return true;
  }

  // host.log becomes host.log.1.
  std::expected<void, platform::OsError> rotate() {
    auto renamed = platform::rename_replacing(path, old_path);
    if (renamed) size = 0;
    return renamed;
  }

  // Writes whole lines, rotating before a write would pass the bound.
  void write(std::string_view batch) {
    // The size of a log an earlier host left: an empty append gives it (and creates the file).
    if (!size && !append({})) return;
    if (stopped_lines) {
      // A log that has gone meanwhile (the empty append makes it anew) needs no rotation.
      if (!rotate() && !(append({}) && *size == 0)) {
        *stopped_lines += static_cast<std::uint64_t>(std::count(batch.begin(), batch.end(), '\n'));
        return;
      }
      const std::string resumed =
          line_of(true, "log",
                  std::to_string(*stopped_lines) +
                      " lines were not written while host.log could not be rotated");
      stopped_lines.reset();
      if (!append(resumed)) return;
    }
    const std::uint64_t room = bound > kStopLineRoom ? bound - kStopLineRoom : bound;
    while (!batch.empty()) {
      // The whole lines that fit; at least one into an empty file.
      std::size_t take = 0;
      for (std::size_t end = batch.find('\n'); end != std::string_view::npos;
           end = batch.find('\n', end + 1)) {
        if (*size + end + 1 > room && !(take == 0 && *size == 0)) break;
        take = end + 1;
      }
      if (take == 0 && *size > 0) {
        const auto rotated = rotate();
        if (rotated) continue;
        // Growing on would break the bound: stop, say so once, and try again on each write.
        (void)append(line_of(
            true, "log",
            "stopped writing: host.log is at its bound and could not be rotated (" +
                platform::describe(rotated.error()) + "); trying again with each new line"));
        stopped_lines = static_cast<std::uint64_t>(std::count(batch.begin(), batch.end(), '\n'));
        return;
      }
      if (take == 0) take = batch.size();
      if (!append(batch.substr(0, take))) return;
      batch.remove_prefix(take);
    }
  }
};

HostLog::HostLog(std::string directory, std::uint64_t bound,
                 std::chrono::milliseconds repeat_window) {
  if (!directory.empty()) {
    shared_ = std::make_shared<Shared>(std::move(directory), bound, repeat_window);
  }
}

void HostLog::info(std::string_view event, std::string_view text) {
  add(false, event, text);
}

void HostLog::problem(std::string_view event, std::string_view text) {
  add(true, event, text);
}

void HostLog::add(bool problem, std::string_view event, std::string_view text) {
  if (!shared_) return;
  std::string line = Shared::line_of(problem, event, text);
  bool start = false;
  {
    std::lock_guard lock(shared_->mutex);
    if (problem) {
      std::string kind = kind_of(event, text);
      const auto now = SteadyClock::now();
      const auto seen = shared_->repeats.find(kind);
      if (seen != shared_->repeats.end() && now < seen->second.until) {
        ++seen->second.more;
        return;
      }
      shared_->end_windows(false);
      if (shared_->repeats.size() < kMaxRepeatKinds) {
        shared_->repeats.emplace(std::move(kind),
                                 Shared::Repeats{now + shared_->repeat_window, std::string(event)});
      }
    }
    if (shared_->queue.size() >= kMaxQueuedLines) {
      ++shared_->dropped;
      return;
    }
    shared_->queue.push_back(std::move(line));
    start = !shared_->writer_started;
    shared_->writer_started = true;
  }
  shared_->changed.notify_all();
  // Without a thread of its own the log writes nothing (a later line tries again); the host
  // does not need it to run.
  if (start && !platform::start_thread([shared = shared_] { shared->run(); })) {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.clear();
    shared_->writer_started = false;
  }
}

void HostLog::flush(std::chrono::milliseconds limit) {
  if (!shared_) return;
  std::unique_lock lock(shared_->mutex);
  if (!shared_->writer_started) return;
  shared_->end_windows(true);
  shared_->changed.notify_all();
  (void)shared_->changed.wait_for(lock, limit, [this] {
    return shared_->queue.empty() && shared_->dropped == 0 && !shared_->writing;
  });
}

}  // namespace quorvel::host
