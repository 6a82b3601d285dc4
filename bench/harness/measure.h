// The process-level measurements of the harness: start-up, request latency over stdio, and
// tool calls through a relay chain with one or more concurrent clients.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "child.h"

namespace bench {

// How to start one server process.
struct Command {
  std::vector<std::string> argv;
  Env env;
};

struct Summary {
  double median = 0;
  double p99 = 0;
};
Summary summarize(std::vector<double> samples);

struct StartUp {
  Summary answer_ms;     // from spawn to the first answer line
  Summary exit_ms;       // from the end of its input to its exit
  Summary cpu_ms;        // user + system time of the whole process
  long peak_rss_kb = 0;  // the median of the runs
};

// `runs` starts of each command, interleaved so that a busy spell of the machine hits them
// alike. Each gets `first_line` and ends at the end of its input.
std::vector<StartUp> measure_start_up(const std::vector<Command>& commands,
                                      const std::string& first_line, int runs);

struct Latency {
  Summary micros;
  double cpu_micros_per_request = 0;  // the server's CPU time over the run, per request
  long peak_rss_kb = 0;
};

// One process, `first_line` answered first, then `count` sequential requests made by
// `request(i)`, each waited for.
Latency measure_latency(const Command& command, const std::string& first_line, int count,
                        const std::function<std::string(int)>& request);

struct Throughput {
  Summary millis;  // per call
  double calls_per_second = 0;
  long peak_rss_kb = 0;  // the largest client's
  std::string failure;   // not empty when an answer was not the expected one
  // CPU time per call while the clock ran: of the clients together, and of each watched
  // process.
  double client_cpu_ms = 0;
  std::vector<double> watched_cpu_ms;
};

// `clients` processes of `command`, started and given `first_line` before the clock starts;
// each then makes `calls` sequential calls with `call_line` (its "id" is not varied), all at
// once. An answer containing `failure_mark` stops the run. `watched` are the processes that
// serve the calls (the host, the browser side), whose CPU time is read as the clients'.
Throughput measure_calls(const Command& command, const std::string& first_line,
                         const std::string& call_line, int clients, int calls,
                         const std::string& failure_mark, const std::vector<pid_t>& watched = {});

}  // namespace bench
