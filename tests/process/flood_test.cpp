// A peer that sends a request line without end (64 MiB, then 1 GiB, with no line feed) must
// not grow the host: it keeps the line's first part only, goes on serving the extension and
// every other client meanwhile, and answers the line REQUEST_TOO_LARGE once it ends. Both
// builds: the flood comes from the probe, and the figures from /proc (under wine, the Linux
// process that runs the host).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "process/fake_extension.h"

namespace quorvel::testing {
namespace {

using Clock = std::chrono::steady_clock;

class Flood : public BridgeTest {};

TEST_F(Flood, ALineWithoutEndLeavesTheHostAtIdleAndOthersServed) {
  EnvChanges env = this->env();
  // AddressSanitizer's quarantine of freed blocks would show in RSS as if the host held them.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":quarantine_size_mb=4";
  FakeExtension extension(env);
  extension.handshake();
  const pid_t host = extension.host().pid();
  ChildProcess client(probe_command({"raw"}), env);

  int calls = 0;
  // One call of another client, answered by the extension; false when it went wrong.
  const auto call = [&]() -> bool {
    char id[17];
    std::snprintf(id, sizeof id, "Served%010d", calls++);
    if (!client.write(std::string(R"({"id":")") + id + R"(","method":"m","args":1})" + "\n")) {
      return false;
    }
    const auto forwarded = extension.next();
    if (!forwarded || (*forwarded)["id"] != id) return false;
    if (!extension.send(Json{{"id", id}, {"result", calls}})) return false;
    return client.read_line() == Json{{"id", id}, {"result", calls}}.dump();
  };
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(call());
  const ProcessFigures idle = figures_of(host);
  ASSERT_GT(idle.rss_kib, 0);
  // The host keeps at most 1 MiB of the line, in a buffer that grows to twice that once and is
  // then copied to its size; AddressSanitizer's quarantine (4 MiB here) holds the freed ones.
  // Before the bound, 64 MiB took the host to 81 MiB, and 1 GiB to 1.27 GB.
  const long margin_kib = 8 * 1024;

  for (const std::uint64_t bytes : {std::uint64_t{64} << 20, std::uint64_t{1} << 30}) {
    SCOPED_TRACE(bytes);
    const std::string id =
        bytes < (std::uint64_t{1} << 30) ? "Flood64MiBxxxxxx" : "Flood1GiBxxxxxxx";
    const auto started = Clock::now();
    ChildProcess flood(probe_command({"flood", id, std::to_string(bytes)}), env);
    long peak_kib = 0;
    int served = 0;
    std::optional<std::string> sent;
    while (!(sent = flood.read_line(10ms)) && Clock::now() - started < 600s) {
      ASSERT_TRUE(call()) << "a call of another client failed during the flood";
      ++served;
      peak_kib = std::max(peak_kib, figures_of(host).rss_kib);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    ASSERT_EQ(sent, R"({"sent":)" + std::to_string(bytes) + "}") << flood.error_text();
    // The line is still open: the host has read it all and holds only its first part.
    ASSERT_TRUE(call());
    const ProcessFigures open = figures_of(host);
    peak_kib = std::max(peak_kib, open.rss_kib);
    ASSERT_TRUE(flood.write("end\n"));
    EXPECT_EQ(
        flood.read_line(60s),
        R"({"id":")" + id +
            R"(","error":{"code":"REQUEST_TOO_LARGE","message":"This request exceeds the browser bridge message limit."}})");
    EXPECT_EQ(flood.wait(30s), 0) << flood.error_text();
    EXPECT_FALSE(extension.next(100ms).has_value()) << "the line reached the extension";
    ASSERT_TRUE(call());

    const ProcessFigures after = figures_of(host);
    EXPECT_LT(peak_kib, idle.rss_kib + margin_kib)
        << "idle " << idle.rss_kib << " KiB, peak " << peak_kib << " KiB";
    // The high-water mark catches a peak between two samples.
    EXPECT_LT(after.peak_rss_kib, std::max(idle.peak_rss_kib, idle.rss_kib + margin_kib))
        << "idle " << idle.rss_kib << " KiB (high-water " << idle.peak_rss_kib
        << " KiB), high-water after " << after.peak_rss_kib << " KiB";
    std::printf(
        "flood of %llu bytes: sent in %.1f s, %d other calls served meanwhile; host RSS idle %ld "
        "KiB, peak %ld KiB, high-water %ld KiB\n",
        static_cast<unsigned long long>(bytes), seconds, served, idle.rss_kib, peak_kib,
        after.peak_rss_kib);
  }

  extension.host().close_input();
  EXPECT_EQ(extension.host().wait(30s), 0) << extension.host().error_text();
}

}  // namespace
}  // namespace quorvel::testing
