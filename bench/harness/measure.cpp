/*
 * Runs server processes as children, exchanges lines with them and reduces the times taken to a
 * median and a 99th percentile, next to CPU time and peak memory. Each measurement first writes
 * the opening line to a new child and waits for its answer, and throws if none comes. Peak memory
 * is read before finish(), while the child still runs. With concurrent clients, each child gets
 * its own thread, and one mutex guards the call times and failure text they share.
 */
#include "measure.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace bench {
namespace {

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

Summary summarize(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  // Takes the sample at index q * n, rounded down, without interpolating. With 10 samples the
  // median is index 5, the sixth smallest, and p99 is index 9, the largest.
  const auto at = [&](double q) {
    return samples[std::min(samples.size() - 1,
                            static_cast<std::size_t>(q * static_cast<double>(samples.size())))];
  };
  return {at(0.5), at(0.99)};
}

std::vector<StartUp> measure_start_up(const std::vector<Command>& commands,
                                      const std::string& first_line, int runs) {
  std::vector<std::vector<double>> answer(commands.size()), exit(commands.size()),
      cpu(commands.size()), rss(commands.size());
  for (int run = 0; run < runs; ++run) {
    for (std::size_t c = 0; c < commands.size(); ++c) {
      // Taken before the child is constructed, so the answer time includes the spawn itself.
      const Clock::time_point start = Clock::now();
      Child child(commands[c].argv, commands[c].env);
      if (!child.write(first_line) || !child.read_line()) {
        throw std::runtime_error(commands[c].argv[0] + " did not answer the first line");
      }
      answer[c].push_back(millis_since(start));
      // Read while it runs: the rusage of a spawned child also counts the parent's pages
      // that it shared before its exec.
      rss[c].push_back(static_cast<double>(peak_rss_kb(child.pid())));
      const Clock::time_point end_of_input = Clock::now();
      const Exit ended = child.finish();
      exit[c].push_back(millis_since(end_of_input));
      cpu[c].push_back(ended.cpu_seconds * 1000);
    }
  }
  std::vector<StartUp> results;
  for (std::size_t c = 0; c < commands.size(); ++c) {
    results.push_back({summarize(answer[c]), summarize(exit[c]), summarize(cpu[c]),
                       static_cast<long>(summarize(rss[c]).median)});
  }
  return results;
}

Latency measure_latency(const Command& command, const std::string& first_line, int count,
                        const std::function<std::string(int)>& request) {
  Child child(command.argv, command.env);
  if (!child.write(first_line) || !child.read_line()) {
    throw std::runtime_error(command.argv[0] + " did not answer the first line");
  }
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Built before the clock starts, so the cost of making the request is not counted as latency.
    const std::string line = request(i);
    const Clock::time_point start = Clock::now();
    if (!child.write(line) || !child.skip_line()) {
      throw std::runtime_error(command.argv[0] + " stopped answering");
    }
    micros.push_back(millis_since(start) * 1000);
  }
  const long rss = peak_rss_kb(child.pid());
  const Exit ended = child.finish();
  // The CPU time covers the child's whole life, start-up and first line included, spread over the
  // requests: 0.5 s over 1000 requests gives 500 microseconds each.
  return {summarize(std::move(micros)), ended.cpu_seconds * 1e6 / count, rss};
}

Throughput measure_calls(const Command& command, const std::string& first_line,
                         const std::string& call_line, int clients, int calls,
                         const std::string& failure_mark, const std::vector<pid_t>& watched) {
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < clients; ++i) {
    children.push_back(std::make_unique<Child>(command.argv, command.env));
    if (!children.back()->write(first_line) || !children.back()->read_line()) {
      throw std::runtime_error(command.argv[0] + " did not answer the first line");
    }
  }
  // One call each before the clock starts: the first one pays for the lazy set-up.
  Throughput result;
  for (auto& child : children) {
    const auto answer = child->write(call_line) ? child->read_line() : std::nullopt;
    // The check for an empty mark is needed because find("") matches at position 0, which would
    // make every answer a failure.
    if (!answer || (!failure_mark.empty() && answer->find(failure_mark) != std::string::npos)) {
      result.failure = answer ? answer->substr(0, 300) : "no answer";
      return result;
    }
  }
  // Watched processes come first and clients after them; the loop that splits the CPU time below
  // relies on this order.
  std::vector<pid_t> measured = watched;
  for (const auto& child : children) measured.push_back(child->pid());
  const auto cpu_now = [&] {
    std::vector<double> seconds;
    for (const pid_t pid : measured) seconds.push_back(cpu_seconds(pid));
    return seconds;
  };
  std::mutex mutex;
  std::vector<double> millis;
  std::string failure;
  const std::vector<double> cpu_before = cpu_now();
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (auto& child : children) {
    threads.emplace_back([&, client = child.get()] {
      // Times are gathered per thread and merged once at the end, so clients do not wait for the
      // mutex between calls.
      std::vector<double> own;
      for (int i = 0; i < calls; ++i) {
        const Clock::time_point begun = Clock::now();
        const auto answer = client->write(call_line) ? client->read_line() : std::nullopt;
        // Recorded before the answer is checked, so a failed call counts in the times and the call
        // rate too.
        own.push_back(millis_since(begun));
        if (!answer || (!failure_mark.empty() && answer->find(failure_mark) != std::string::npos)) {
          // This lock ends with the if block, before the merge below locks the same non-recursive
          // mutex. Only this client stops; the others go on, and a later failure replaces the
          // text.
          std::lock_guard lock(mutex);
          failure = answer ? answer->substr(0, 300) : "no answer";
          break;
        }
      }
      std::lock_guard lock(mutex);
      millis.insert(millis.end(), own.begin(), own.end());
    });
  }
  for (std::thread& t : threads) t.join();
  const double seconds = millis_since(start) / 1000;
  const std::vector<double> cpu_after = cpu_now();
  // Turns total CPU seconds into milliseconds per call: with 400 calls the factor is 2.5, so 2 s
  // become 5 ms. Zero calls give 0 instead of a division by zero.
  const double per_call = millis.empty() ? 0 : 1000.0 / static_cast<double>(millis.size());
  for (std::size_t i = 0; i < measured.size(); ++i) {
    const double used = (cpu_after[i] - cpu_before[i]) * per_call;
    if (i < watched.size()) {
      result.watched_cpu_ms.push_back(used);
    } else {
      result.client_cpu_ms += used;
    }
  }
  for (auto& child : children) {
    result.peak_rss_kb = std::max(result.peak_rss_kb, peak_rss_kb(child->pid()));
    (void)child->finish();
  }
  result.failure = failure;
  result.calls_per_second = static_cast<double>(millis.size()) / seconds;
  // Must follow the call rate, which still needs the size of the vector moved away here.
  result.millis = summarize(std::move(millis));
  return result;
}

}  // namespace bench
