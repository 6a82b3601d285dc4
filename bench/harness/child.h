// A child process on pipes, for the benchmark harness: its standard input and output are ours,
// its standard error goes to a file or is dropped, and its peak resident set is read when it
// is reaped.
//
// Threading: one thread uses a Child at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;
using Env = std::vector<std::pair<std::string, std::string>>;

struct Exit {
  int status = -1;         // the exit status, or -1 when it ended by a signal
  double cpu_seconds = 0;  // user + system time of the process
};

class Child {
 public:
  // Starts argv[0] (searched on PATH) with the environment changed by `env`; standard error
  // goes to `stderr_path` when it is given.
  Child(const std::vector<std::string>& argv, const Env& env, const std::string& stderr_path = "");
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool write(std::string_view bytes);
  // One line without its line feed; nullopt at the end of the output.
  std::optional<std::string> read_line();
  // Reads past the next line without keeping it: the cheapest client, so that the size of an
  // answer costs the reader as little as it can. False at the end of the output.
  bool skip_line();
  // Ends its input and reaps it.
  Exit finish();
  void kill(int signal);

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::size_t begin_ = 0;
};

// VmHWM of a running process in kB, 0 when it cannot be read.
long peak_rss_kb(pid_t pid);

// The CPU time (user + system, of every thread, ended ones too) that a running process has used
// so far, in seconds; -1 when it cannot be read.
double cpu_seconds(pid_t pid);

// The processes that `pid` started and that still run.
std::vector<pid_t> children_of(pid_t pid);

}  // namespace bench
