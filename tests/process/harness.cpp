/*
 * Runs the binaries under test as child processes with their standard streams on pipes, and offers
 * line, byte and whole-output reads with time limits. Reads, waits and a blocked write go through
 * pump, which moves ready output into two buffers, so a child filling one stream does not stall
 * while the test waits on the other. The first wait that finds the child ended stores its status,
 * and later calls rely on that. Environment variables name the binaries and an optional launcher;
 * thread and memory figures come from /proc.
 */
#include "process/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace quorvel::testing {
namespace {

std::string required_env(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so a misconfigured run stops here with the variable's name.
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) + " is not set");
  }
  return value;
}

std::vector<std::string> with_launcher(const char* binary_variable,
                                       const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  // The launcher goes in front and receives the binary as its first argument; unset or empty, the
  // binary is started directly.
  if (const char* launcher = std::getenv("QUORVEL_TEST_LAUNCHER"); launcher && *launcher) {
    argv.emplace_back(launcher);
  }
  argv.push_back(required_env(binary_variable));
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Starts from this process's own environment and applies the changes on top: a value replaces or
// adds, nullopt removes. The map keeps one entry per name.
std::vector<std::string> child_environment(const EnvChanges& changes) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // Splits at the first '=', so "A=b=c" becomes the name A with the value "b=c".
    const auto eq = text.find('=');
    if (eq != std::string::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : merged) result.push_back(name + "=" + value);
  return result;
}

void set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Resetting to -1 makes a second close harmless and marks the stream as gone for write and pump.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

using Clock = std::chrono::steady_clock;

// Wine's own complaint when one of a process's threads loses its wineserver connection while
// the process ends ("wine client error:<thread>: read: ..."), sometimes cut short by the end
// itself. It comes from wine's ntdll, never from the program, and says nothing about it; the
// program's own text around it is kept. Each removal is reported in the test's log.
std::string without_wine_teardown_noise(const std::string& text) {
  static constexpr std::string_view kPrefix = "wine client error:";
  std::string kept;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(kPrefix, from);
    if (at == std::string::npos) break;
    const std::size_t newline = text.find('\n', at);
    // The cut takes the line's own newline with it, or runs to the end of a truncated text:
    // "ab\nwine client error:1: x\ncd" becomes "ab\ncd".
    const std::size_t end = newline == std::string::npos ? text.size() : newline + 1;
    std::cerr << "[harness] dropped wine's own diagnostic from standard error: "
              << text.substr(at, end - at) << (newline == std::string::npos ? "\n" : "");
    kept.append(text, from, at - from);
    from = end;
  }
  kept.append(text, from);
  return kept;
}

// Clamped at zero because poll takes a negative timeout as no limit, and a deadline just passed
// would then block forever.
std::chrono::milliseconds left_until(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

}  // namespace

std::vector<std::string> companion_command(const std::vector<std::string>& args) {
  return with_launcher("QUORVEL_TEST_BINARY", args);
}

std::vector<std::string> probe_command(const std::vector<std::string>& args) {
  return with_launcher("QUORVEL_TEST_PROBE", args);
}

std::string tested_platform() {
  const char* value = std::getenv("QUORVEL_TEST_PLATFORM");
  return value != nullptr ? value : "linux";
}

std::string temp_directory() {
  // Never destroyed: the exit handler runs after the destructors of statics made before it
  // was registered, so it cannot use one of them.
  static const std::filesystem::path& root = *[] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    auto* made = new std::filesystem::path(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    });
    return made;
  }();
  // A plain counter without locking, so calls must not overlap between threads.
  static int counter = 0;
  const auto dir = root / std::to_string(++counter);
  std::filesystem::create_directories(dir);
  return dir.string();
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const EnvChanges& env,
                           const std::string& directory) {
  // posix_spawnp wants arrays of mutable char pointers ending in null. They point into args and
  // envs, which therefore must stay alive and unchanged until the spawn.
  std::vector<std::string> args = argv;
  std::vector<char*> argv_ptrs;
  for (auto& a : args) argv_ptrs.push_back(a.data());
  argv_ptrs.push_back(nullptr);
  std::vector<std::string> envs = child_environment(env);
  std::vector<char*> env_ptrs;
  for (auto& e : envs) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the original descriptors out of the child, while the dup2 copies on 0, 1
  // and 2 stay open. If the child inherited the write end of its own input, it would not see the
  // end of input after close_input.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  const int spawned =
      ::posix_spawnp(&pid_, argv_ptrs[0], &actions, nullptr, argv_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
  err_ = err_pipe[0];
  // Closed by hand because the destructor does not run when a constructor throws. The spawn call
  // returns its error number instead of setting errno, hence strerror(spawned).
  if (spawned != 0) {
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(spawned));
  }
  ::signal(SIGPIPE, SIG_IGN);
  // pump reads until EAGAIN and write relies on EAGAIN to notice a full pipe; with blocking
  // descriptors both would hang there.
  set_nonblocking(in_);
  set_nonblocking(out_);
  set_nonblocking(err_);
}

// A child still running is killed and then reaped, so that a test leaving early does not leave a
// process behind.
ChildProcess::~ChildProcess() {
  if (!status_) {
    kill();
    (void)wait(5s);
  }
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
}

// Sends the data piece by piece, since a pipe may accept only part of it. Returns false once the
// input is closed or the child is gone; a broken pipe arrives as an error here because SIGPIPE is
// ignored.
bool ChildProcess::write(std::string_view data) {
  while (!data.empty()) {
    if (in_ < 0) return false;
    const ssize_t n = ::write(in_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // The child is busy: drain its output meanwhile, so that it can go on reading.
      if (errno == EAGAIN) {
        if (wait(0ms)) return false;
        pump(std::chrono::milliseconds(5));
        continue;
      }
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ChildProcess::close_input() {
  close_fd(in_);
}

// Waits once, up to the timeout, for either stream and then empties whichever is ready. With both
// streams closed, poll has nothing to watch and simply sleeps for the timeout, which keeps the
// loop in wait from spinning.
void ChildProcess::pump(std::chrono::milliseconds timeout) {
  pollfd fds[2];
  int n = 0;
  if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
  if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
  if (::poll(fds, n, static_cast<int>(timeout.count())) <= 0) return;
  char buffer[65536];
  for (int i = 0; i < n; ++i) {
    // Any event counts, not just POLLIN: a hang-up without data must reach read so that the end is
    // noticed.
    if (fds[i].revents == 0) continue;
    const bool is_out = fds[i].fd == out_;
    for (;;) {
      const ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
      if (r > 0) {
        (is_out ? out_buffer_ : err_buffer_).append(buffer, static_cast<std::size_t>(r));
        continue;
      }
      if (r < 0 && errno == EAGAIN) break;
      if (r < 0 && errno == EINTR) continue;
      // End of file, or an error other than the two above. Only the end of standard output is
      // recorded, because the read methods stop on it.
      if (is_out) {
        close_fd(out_);
        out_ended_ = true;
      } else {
        close_fd(err_);
      }
      break;
    }
  }
}

// The buffer is searched before the deadline is checked, so a line already received is returned
// even with a zero timeout. Text after the newline stays for the next read, and an unfinished line
// stays buffered when the result is nullopt.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto newline = out_buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = out_buffer_.substr(0, newline);
      out_buffer_.erase(0, newline + 1);
      return line;
    }
    if (out_ended_ || Clock::now() >= deadline) return std::nullopt;
    pump(std::min(left_until(deadline), std::chrono::milliseconds(100)));
    // Under wine the output pipe may outlive the program; its end is the end of output too.
    if (out_buffer_.find('\n') == std::string::npos && wait(0ms)) {
      // The child may have written between the last pump and its exit, so its output is collected
      // once more before giving up.
      pump(0ms);
      if (out_buffer_.find('\n') == std::string::npos) return std::nullopt;
    }
  }
}

// Takes exactly size bytes or nothing: on a timeout or early end, a partial block stays in the
// buffer.
std::optional<std::string> ChildProcess::read_bytes(std::size_t size,
                                                    std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (out_buffer_.size() < size) {
    if (out_ended_ || Clock::now() >= deadline) return std::nullopt;
    pump(std::min(left_until(deadline), std::chrono::milliseconds(100)));
    if (out_buffer_.size() < size && wait(0ms)) {
      pump(0ms);
      if (out_buffer_.size() < size) return std::nullopt;
    }
  }
  std::string bytes = out_buffer_.substr(0, size);
  out_buffer_.erase(0, size);
  return bytes;
}

// Returns what has arrived when output ends, the child exits or time runs out; the text alone does
// not tell which.
std::string ChildProcess::read_all(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!out_ended_ && Clock::now() < deadline) {
    pump(std::min(left_until(deadline), std::chrono::milliseconds(100)));
    if (wait(0ms)) {
      pump(0ms);
      break;
    }
  }
  return std::exchange(out_buffer_, std::string());
}

// A child can be reaped only once, so its status is kept in status_ and returned by later calls. A
// death by signal gives -1.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!status_) {
    int wait_status = 0;
    const pid_t done = ::waitpid(pid_, &wait_status, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
      if (WIFSIGNALED(wait_status) && !killed_) {
        std::cerr << "[harness] child " << pid_ << " ended by signal " << WTERMSIG(wait_status)
                  << "\n";
      }
      break;
    }
    // Checked after waitpid, so wait(0ms) still looks once and serves as a test for whether the
    // child has ended.
    if (Clock::now() >= deadline) return std::nullopt;
    // Keep the pipes drained so that a chatty child cannot block on a full pipe.
    pump(std::min(left_until(deadline), std::chrono::milliseconds(20)));
  }
  return status_;
}

// The buffer is not cleared, so each call returns the error text from the start.
std::string ChildProcess::error_text() {
  pump(0ms);
  // The Windows build runs under wine.
  return tested_platform() == "windows" ? without_wine_teardown_noise(err_buffer_) : err_buffer_;
}

// Once the child is reaped its pid may belong to another process, hence the check. killed_ keeps
// wait from reporting this signal as unexpected.
void ChildProcess::kill() {
  if (!status_) {
    killed_ = true;
    ::kill(pid_, SIGKILL);
  }
}

RunResult run_companion(const std::vector<std::string>& args, const RunOptions& options) {
  ChildProcess child(companion_command(args), options.env, options.directory);
  RunResult result;
  // One deadline covers both reading and waiting: if reading uses 3 of 10 seconds, wait gets the
  // remaining 7.
  const auto deadline = Clock::now() + options.timeout;
  (void)child.write(options.input);  // a child that stops reading early is fine
  child.close_input();
  result.out += child.read_all(left_until(deadline));
  const auto status = child.wait(left_until(deadline));
  result.timed_out = !status.has_value();
  // -1 also stands for a death by signal; timed_out tells the two apart.
  result.status = status.value_or(-1);
  result.err = child.error_text();
  return result;
}

nlohmann::ordered_json output_json(const RunResult& run) {
  try {
    return nlohmann::ordered_json::parse(run.out);
  } catch (const nlohmann::json::parse_error& error) {
    // Rethrown with the status and both streams, since the parser's message alone would not show
    // why the output is not JSON.
    throw std::runtime_error(std::string(error.what()) + "\nstatus " + std::to_string(run.status) +
                             (run.timed_out ? " (timed out)" : "") + ", standard output [" +
                             run.out + "], standard error [" + run.err + "]");
  }
}

ProcessFigures figures_of(pid_t pid) {
  ProcessFigures figures;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string name;
  // Reads the first word of each line, takes the number after a wanted label and skips the rest.
  // If the file cannot be opened, the figures keep their defaults.
  while (status >> name) {
    if (name == "Threads:") status >> figures.threads;
    if (name == "VmRSS:") status >> figures.rss_kib;
    if (name == "VmHWM:") status >> figures.peak_rss_kib;
    status.ignore(1 << 16, '\n');
  }
  return figures;
}

// Threads end a little after the work that used them, so the count is polled for up to 20 seconds.
// The last reading is returned whether or not it matches; the caller compares.
ProcessFigures settled(pid_t pid, int threads) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  ProcessFigures figures = figures_of(pid);
  while (figures.threads != threads && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    figures = figures_of(pid);
  }
  return figures;
}

}  // namespace quorvel::testing
