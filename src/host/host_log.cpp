#include "host/host_log.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/platform.h"

namespace quorvel::host {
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
        path(wire::host_log_path(directory)),
        old_path(wire::old_host_log_path(directory)),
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
    return wire::host_log_line(std::chrono::system_clock::now(), platform::process_id(), problem,
                               event, text);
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
