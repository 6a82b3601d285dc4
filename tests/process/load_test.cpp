// One host under load: 64 MCP-side clients, each making 300 calls the way the bridge client
// does (a connection per call), through the real host to an extension that answers out of
// order after random delays. Every answer must reach its own caller exactly once, and the
// host's threads and memory must come back to their idle level once the load is gone
// (Linux: the clients speak to the Unix socket directly and the figures come from /proc).
//
// Then, on both builds, many short calls through the real bridge client of the probe, each
// bounded by one second: none may go unserved, and the Windows host's handle count must come
// back to where it was.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "process/fake_extension.h"
#include "wire/frame_codec.h"

namespace quorvel::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClients = 64;
constexpr int kRequestsPerClient = 300;

std::string socket_path(const std::string& home, const std::string& profile) {
  return home + "/.quorvel-browser-bridge/" + profile + "/bridge.sock";
}

// One call as the bridge client makes it: connect, one request line, one answer line, close.
// The answer without its line feed; empty when the connection ended first.
std::string call_once(const std::string& path, const std::string& line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "<socket failed>";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // A bound on every read, so that a lost answer fails the test instead of hanging it.
  const timeval limit{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = line + "\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[8192];
      while (answer.find('\n') == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
      }
    }
  } else {
    answer = std::string("<connect failed: ") + std::strerror(errno) + ">";
  }
  ::close(fd);
  if (const auto end = answer.find('\n'); end != std::string::npos) answer.resize(end);
  return answer;
}

// Whether the process runs with AddressSanitizer's runtime.
bool sanitized(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libasan") != std::string::npos || line.find("asan_rt") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The extension: reads every forwarded request and answers it, echoing its arguments, after
// a random delay of up to `max_delay` (20 ms unless told), so that answers overtake each
// other. One thread does all of the host's standard input and output.
class ScatteredExtension {
 public:
  explicit ScatteredExtension(const EnvChanges& env, int max_delay_ms = 20)
      : extension_(env), max_delay_ms_(max_delay_ms) {}
  ~ScatteredExtension() { stop(); }

  FakeExtension& extension() { return extension_; }
  void start() {
    thread_ = std::thread([this] { run(); });
  }
  // Answers what is still due, then ends the thread.
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long forwarded() const { return forwarded_; }

 private:
  std::optional<Json> next_request(std::chrono::milliseconds wait) {
    const auto header = extension_.host().read_bytes(wire::kFrameLengthBytes, wait);
    if (!header) return std::nullopt;
    const auto body = extension_.host().read_bytes(wire::decode_frame_length(*header), 10s);
    if (!body) return std::nullopt;
    return Json::parse(*body);
  }

  void run() {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delay_ms(0, max_delay_ms_);
    std::multimap<Clock::time_point, Json> due;
    while (!stopping_ || !due.empty()) {
      const auto now = Clock::now();
      const auto wait =
          due.empty()
              ? 20ms
              : std::clamp(
                    std::chrono::duration_cast<std::chrono::milliseconds>(due.begin()->first - now),
                    0ms, 2ms);
      if (auto request = next_request(wait)) {
        ++forwarded_;
        due.emplace(Clock::now() + std::chrono::milliseconds(delay_ms(random)),
                    Json{{"id", (*request)["id"]}, {"result", (*request)["args"]}});
      }
      while (!due.empty() && due.begin()->first <= Clock::now()) {
        extension_.send(due.begin()->second);
        due.erase(due.begin());
      }
    }
  }

  FakeExtension extension_;
  int max_delay_ms_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<long> forwarded_{0};
};

struct RoundResult {
  int correct = 0;
  std::vector<std::string> wrong;  // the first few
  int peak_threads = 0;
  double seconds = 0;
};

// `clients` threads, each making `requests` calls one after the other.
RoundResult run_round(const std::string& path, pid_t host, int clients, int requests) {
  std::atomic<int> correct{0};
  std::mutex wrong_mutex;
  std::vector<std::string> wrong;
  std::atomic<bool> running{true};
  std::atomic<int> peak_threads{0};
  std::thread sampler([&] {
    while (running) {
      peak_threads = std::max(peak_threads.load(), figures_of(host).threads);
      std::this_thread::sleep_for(10ms);
    }
  });
  const auto started = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      std::mt19937 random(static_cast<unsigned>(c));
      std::uniform_int_distribution<int> pad(0, 3000);
      for (int i = 0; i < requests; ++i) {
        // 16 characters; the remainders keep each number in its width (64 clients, 300 calls).
        char id[17];
        std::snprintf(id, sizeof id, "LoadC%02uR%05uxyz", static_cast<unsigned>(c) % 100u,
                      static_cast<unsigned>(i) % 100000u);
        const Json args = {{"kernelBridgeVersion", 1},
                           {"kernelArguments", Json::array({c, i, std::string(pad(random), 'p')})}};
        const std::string line =
            Json{{"id", id}, {"method", "readReviewDocument"}, {"args", args}}.dump();
        const std::string answer = call_once(path, line);
        if (answer == Json{{"id", id}, {"result", args}}.dump()) {
          ++correct;
        } else {
          std::lock_guard lock(wrong_mutex);
          if (wrong.size() < 5) wrong.push_back(std::string(id) + " -> " + answer.substr(0, 200));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  RoundResult result;
  result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  running = false;
  sampler.join();
  result.correct = correct;
  result.wrong = std::move(wrong);
  result.peak_threads = peak_threads;
  return result;
}

TEST(Load, SixtyFourClientsThroughOneHost) {
  if (tested_platform() != "linux") {
    GTEST_SKIP() << "Linux only: the clients use the Unix socket and the figures come from /proc";
  }
  const std::string home = temp_directory();
  const std::string profile = unique_profile();
  EnvChanges env = bridge_environment(home, profile);
  // AddressSanitizer keeps up to 256 MiB of freed blocks in quarantine before reusing them;
  // a small quarantine makes the host's RSS show its own memory rather than that.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":quarantine_size_mb=4";

  ScatteredExtension scattered(env);
  scattered.extension().handshake();
  const pid_t host = scattered.extension().host().pid();
  const std::string path = socket_path(home, profile);
  const int idle_threads = figures_of(host).threads;
  scattered.start();

  // A first, smaller round warms the allocator and the thread stack cache; what the host holds
  // after it is its idle level.
  const RoundResult warm = run_round(path, host, kClients, 20);
  ASSERT_EQ(warm.correct, kClients * 20) << ::testing::PrintToString(warm.wrong);
  const ProcessFigures idle = settled(host, idle_threads);
  ASSERT_EQ(idle.threads, idle_threads);

  const RoundResult load = run_round(path, host, kClients, kRequestsPerClient);
  EXPECT_EQ(load.correct, kClients * kRequestsPerClient) << ::testing::PrintToString(load.wrong);
  EXPECT_TRUE(load.wrong.empty()) << ::testing::PrintToString(load.wrong);
  const ProcessFigures after = settled(host, idle_threads);
  scattered.stop();

  EXPECT_EQ(scattered.forwarded(), kClients * (20 + kRequestsPerClient));  // none twice
  EXPECT_EQ(after.threads, idle_threads);
  // The load is fifteen times the warm-up; memory that grew with it would show here. A plain
  // build stays within a few hundred KiB of its idle level. AddressSanitizer's own
  // bookkeeping grows by about a KiB per connection thread and is not returned, so under it
  // only a gross leak shows in RSS; LeakSanitizer's check at the host's exit (below) is the
  // exact one there.
  const long margin_kib = (sanitized(host) ? 48 : 4) * 1024;
  EXPECT_LT(after.rss_kib, idle.rss_kib + margin_kib)
      << "idle " << idle.rss_kib << " KiB, after " << after.rss_kib << " KiB";
  std::printf(
      "load: %d requests in %.1f s (%.0f/s), host threads idle %d peak %d after %d, "
      "RSS idle %ld KiB peak %ld KiB after %ld KiB\n",
      kClients * kRequestsPerClient, load.seconds, kClients * kRequestsPerClient / load.seconds,
      idle_threads, load.peak_threads, after.threads, idle.rss_kib, after.peak_rss_kib,
      after.rss_kib);

  // The host ends cleanly when the browser closes the channel; under the sanitizers that also
  // means no leak was found at exit.
  scattered.extension().host().close_input();
  EXPECT_EQ(scattered.extension().host().wait(30s), 0) << scattered.extension().host().error_text();
}

// A connection per call, eight at a time, through the real bridge client: every call must be
// answered with its own reply within a second. On Windows this is where a thread library that
// closed a recycled handle showed: about one call in a thousand was accepted and then never
// served.
TEST(Load, TenThousandShortCallsEachAnswered) {
  // A longer run by hand: QUORVEL_LOAD_CALLS=100000.
  const char* asked = std::getenv("QUORVEL_LOAD_CALLS");
  const int kCalls = asked != nullptr ? std::atoi(asked) : 10000;
  const std::string home = temp_directory();
  const std::string profile = unique_profile();
  const EnvChanges env = bridge_environment(home, profile);
  ScatteredExtension extension(env, 2);
  extension.extension().handshake();
  extension.start();

  ChildProcess probe(probe_command({"load", std::to_string(kCalls), "8"}), env);
  const auto line = probe.read_line(std::chrono::seconds(std::max(900, kCalls / 10)));
  ASSERT_TRUE(line.has_value()) << probe.error_text();
  EXPECT_EQ(probe.wait(30s), 0) << probe.error_text();
  extension.stop();
  std::printf("short calls: %s\n", line->c_str());

  const Json summary = Json::parse(*line);
  const int calls = summary["calls"].get<int>();
  EXPECT_GE(calls, kCalls);
  EXPECT_EQ(summary["answered"], calls) << *line;
  EXPECT_EQ(summary["stalled"], 0) << *line;
  EXPECT_EQ(summary["wrong"], 0) << *line;
  EXPECT_EQ(summary["refused"], 0) << *line;
  EXPECT_EQ(extension.forwarded(), calls);
  if (tested_platform() == "windows") {
    // The probe counts the host's handles once it has settled, after a warm-up and after the
    // calls. The thread library gives a lock a system event the first time two threads meet
    // on it, and keeps it for the lock's life; a lock of the host's that the warm-up happened
    // not to contend may add one or two that way, and the log writer's first timed wait (it
    // counts repeated problems, such as the clients here that leave at once) one more. A leak
    // would grow with the calls: 30,000 calls end at the same count as 10,000 (23 here).
    ASSERT_GT(summary["handlesBefore"].get<long>(), 0) << *line;
    ASSERT_GT(summary["handlesAfter"].get<long>(), 0) << *line;
    EXPECT_LE(summary["handlesAfter"].get<long>(), summary["handlesBefore"].get<long>() + 3)
        << *line;
  }
  extension.extension().host().close_input();
  EXPECT_EQ(extension.extension().host().wait(30s), 0) << extension.extension().host().error_text();
}

}  // namespace
}  // namespace quorvel::testing
