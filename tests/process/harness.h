// Runs the real quorvel-companion binary as a child process: the test binary and an optional
// launcher (wine for the Windows build) come from QUORVEL_TEST_BINARY and
// QUORVEL_TEST_LAUNCHER, so the same tests run against both builds.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

struct RunResult {
  int status = -1;  // exit status; -1 when killed by a signal or on a time-out
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string input;
  // Variables to set (a value) or remove (nullopt) on top of the test's own environment.
  std::map<std::string, std::optional<std::string>> env;
  std::chrono::seconds timeout{60};
};

// Runs the companion with `args` and waits for it to end, feeding `input` to its standard
// input (then closing it) while collecting both output streams.
RunResult run_companion(const std::vector<std::string>& args, const RunOptions& options = {});

// "linux" or "windows": which build the suite is driving.
std::string tested_platform();

}  // namespace quorvel::testing
