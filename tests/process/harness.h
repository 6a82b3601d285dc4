// Runs the real programs as child processes: quorvel-companion (QUORVEL_TEST_BINARY) and the
// bridge probe (QUORVEL_TEST_PROBE), each behind an optional launcher (QUORVEL_TEST_LAUNCHER,
// wine for the Windows build), so the same tests run against both builds.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel::testing {

using namespace std::chrono_literals;

// Variables to set (a value) or remove (nullopt) on top of the test's own environment.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// A child with its three standard streams on pipes.
class ChildProcess {
 public:
  // Starts `argv` (argv[0] looked up on PATH) with the environment changed by `env`, in
  // `directory` when it is not empty (else in the test's own working directory).
  ChildProcess(const std::vector<std::string>& argv, const EnvChanges& env,
               const std::string& directory = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes all of `data` to the child's standard input; false when the child closed it.
  bool write(std::string_view data);
  void close_input();

  // Standard output: the next line without its line feed, or exactly `size` bytes; nullopt
  // when the output ended or the time ran out first.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = 10s);
  std::optional<std::string> read_bytes(std::size_t size, std::chrono::milliseconds timeout = 10s);
  // Everything the child writes to standard output until it closes it.
  std::string read_all(std::chrono::milliseconds timeout = 30s);

  // The exit status once the child ended; nullopt when it is still running at the deadline.
  std::optional<int> wait(std::chrono::milliseconds timeout = 30s);
  // Standard error so far (complete once the child ended). Under wine, without the lines
  // wine itself writes when a thread loses its server at the end of the process.
  std::string error_text();
  void kill();

  pid_t pid() const { return pid_; }

 private:
  // Moves whatever the pipes hold into the buffers, waiting at most `timeout` for something.
  void pump(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_buffer_;
  std::string err_buffer_;
  bool out_ended_ = false;
  std::optional<int> status_;
  bool killed_ = false;  // by kill(), not by something unexpected
};

// The command line that starts the companion (launcher included), and the same for the
// probe.
std::vector<std::string> companion_command(const std::vector<std::string>& args);
std::vector<std::string> probe_command(const std::vector<std::string>& args);

struct RunResult {
  int status = -1;  // -1 when killed or timed out
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string input;
  EnvChanges env;
  std::chrono::seconds timeout{60};
  std::string directory;  // the working directory; empty for the test's own
};

// Runs the companion to its end, feeding `input` and then closing standard input.
RunResult run_companion(const std::vector<std::string>& args, const RunOptions& options = {});

// The run's standard output parsed as JSON. When it is not JSON, throws with how the run
// ended and what it wrote to standard error, so that the failure says why.
nlohmann::ordered_json output_json(const RunResult& run);

// "linux" or "windows": which build the suite is driving.
std::string tested_platform();

// A fresh empty directory for one test, removed at the end of the test binary's run.
std::string temp_directory();

// A Linux process's figures from /proc/<pid>/status.
struct ProcessFigures {
  int threads = 0;
  long rss_kib = 0;
  long peak_rss_kib = 0;  // VmHWM
};
ProcessFigures figures_of(pid_t pid);
// The figures once the process's thread count has come back to `threads` (after its last
// connection closed), or as they are after 20 seconds.
ProcessFigures settled(pid_t pid, int threads);

}  // namespace quorvel::testing
