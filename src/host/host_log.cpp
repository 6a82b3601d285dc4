#include "host/host_log.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/platform.h"

namespace quorvel::host {

// Lines waiting beyond this are dropped: a log that cannot keep up must not grow the host.
constexpr std::size_t kMaxQueuedLines = 4096;

struct HostLog::Shared {
  Shared(std::string dir, std::uint64_t size_bound)
      : directory(std::move(dir)),
        path(wire::host_log_path(directory)),
        old_path(wire::old_host_log_path(directory)),
        bound(size_bound) {}

  const std::string directory;
  const std::string path;
  const std::string old_path;
  const std::uint64_t bound;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;
  std::size_t dropped = 0;
  bool writing = false;
  bool writer_started = false;

  // The writer thread: appends whatever is queued, one batch per write.
  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return !queue.empty() || dropped != 0; });
      std::string batch;
      for (std::string& line : queue) batch += line;
      queue.clear();
      if (dropped != 0) {
        batch += wire::host_log_line(
            std::chrono::system_clock::now(), platform::process_id(), true, "log",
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

  void write(const std::string& batch) const {
    // A log that cannot be written loses these lines; the host goes on.
    const auto size = platform::append_file(path, batch);
    if (size && *size > bound) (void)platform::rename_replacing(path, old_path);
  }
};

HostLog::HostLog(std::string directory, std::uint64_t bound) {
  if (!directory.empty()) shared_ = std::make_shared<Shared>(std::move(directory), bound);
}

void HostLog::info(std::string_view event, std::string_view text) {
  add(false, event, text);
}

void HostLog::problem(std::string_view event, std::string_view text) {
  add(true, event, text);
}

void HostLog::add(bool problem, std::string_view event, std::string_view text) {
  if (!shared_) return;
  std::string line = wire::host_log_line(std::chrono::system_clock::now(), platform::process_id(),
                                         problem, event, text);
  bool start = false;
  {
    std::lock_guard lock(shared_->mutex);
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
  (void)shared_->changed.wait_for(lock, limit, [this] {
    return shared_->queue.empty() && shared_->dropped == 0 && !shared_->writing;
  });
}

}  // namespace quorvel::host
