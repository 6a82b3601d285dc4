// host.log as the real host writes it, on both builds: one line per event, nothing of what the
// requests carry, rotation at its bound, a log that cannot be written, and `status` reading it
// back beside the hosts of other profiles.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "fakes/frames.h"
#include "process/fake_extension.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

class HostLog : public BridgeTest {
 protected:
  // The profile's bridge directory: below the test's home natively, below wine's own user
  // profile for the Windows build (wine always sets USERPROFILE). A host must have run first.
  fs::path bridge_directory() const {
    if (tested_platform() == "linux") return fs::path(home_) / ".quorvel-browser-bridge" / profile_;
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr) return {};
    for (const auto& user : fs::directory_iterator(fs::path(prefix) / "drive_c" / "users")) {
      const fs::path candidate = user.path() / ".quorvel-browser-bridge" / profile_;
      if (fs::is_directory(candidate)) return candidate;
    }
    return {};
  }

  // The log's lines without their time and process ID.
  std::vector<std::string> events(const char* name = "host.log") const {
    std::ifstream in(bridge_directory() / name);
    std::vector<std::string> lines;
    static const std::regex kPrefix(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[\d+\] )");
    for (std::string line; std::getline(in, line);) {
      EXPECT_TRUE(std::regex_search(line, kPrefix)) << line;
      lines.push_back(line.substr(line.find("] ") + 2));
    }
    return lines;
  }

  // A host that ran and ended, so that the bridge directory exists.
  void run_host_once() {
    const RunResult run = run_companion({kTestOrigin}, {.env = env()});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(bridge_directory().empty());
  }
};

// How many lines start with `start`.
std::size_t count_starting(const std::vector<std::string>& lines, const std::string& start) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.starts_with(start); });
}

TEST_F(HostLog, EachEventOnceAndNoDocumentText) {
  {
    FakeExtension extension(env());
    ASSERT_TRUE(extension.send_raw("[]"));  // malformed: not an object
    ASSERT_TRUE(extension.next().has_value());
    ChildProcess early(probe_command({"raw"}), env());
    ASSERT_TRUE(early.write(R"({"id":"AAAAAAAAAAAAAAAA","method":"readReviewDocument"})"
                            "\n"));
    ASSERT_TRUE(early.read_line().has_value());  // offline: no handshake yet
    early.close_input();
    extension.handshake();

    ChildProcess client(probe_command({"raw"}), env());
    ASSERT_TRUE(client.write(
        R"({"id":"BBBBBBBBBBBBBBBB","method":"readReviewDocument","args":{"kernelBridgeVersion":1,"kernelArguments":["Quokkaquill"]}})"
        "\n"));
    const auto request = extension.next();
    ASSERT_TRUE(request.has_value());
    ASSERT_TRUE(extension.send(
        Json{{"id", "BBBBBBBBBBBBBBBB"}, {"result", {{"markdown", "# Marzipanorama"}}}}));
    ASSERT_TRUE(client.read_line().has_value());
    // An answer nobody waits for, and a client whose line is not JSON.
    ASSERT_TRUE(extension.send(Json{{"id", "CCCCCCCCCCCCCCCC"}, {"result", "Marzipanorama"}}));
    ASSERT_TRUE(client.write("not json Quokkaquill\n"));
    EXPECT_EQ(client.wait(), 0);
    extension.host().close_input();
    EXPECT_EQ(extension.host().wait(), 0);
  }
  const std::vector<std::string> lines = events();
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  const std::pair<const char*, std::string> expected[] = {
      {"start", "start: version 0.3.4, process "},
      {"the origin and the profile", ", profile " + profile_ + ", origin " + kTestOrigin},
      {"the malformed frame",
       "PROBLEM frame: a malformed message from the extension (not a JSON "
       "object), answered \"Invalid message\""},
      {"the refusal before the handshake",
       "PROBLEM request: readReviewDocument AAAAAAAAAAAAAAAA, EXTENSION_OFFLINE (the extension "
       "has not completed its handshake), "},
      {"the handshake", "handshake: connected, protocol 1, extension ? (it speaks protocol 1)"},
      {"the answered request", "request: readReviewDocument BBBBBBBBBBBBBBBB, ok, "},
      {"the dropped answer", "PROBLEM frame: dropped the extension's answer to CCCCCCCCCCCCCCCC"},
      {"the malformed request line",
       "PROBLEM bridge: closed a connection whose request line is not JSON"},
      {"the end", "end: the browser closed the channel; exit 0"},
  };
  for (const auto& [what, text] : expected) {
    std::size_t found = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
      ++found;
    }
    EXPECT_EQ(found, 1u) << what << "\n" << all;
  }
  EXPECT_EQ(lines.size(), 8u) << all;
  EXPECT_EQ(all.find("Quokkaquill"), std::string::npos) << all;
  EXPECT_EQ(all.find("Marzipanorama"), std::string::npos) << all;
  EXPECT_TRUE(lines.front().starts_with("start:"));
  EXPECT_TRUE(lines.back().starts_with("end:"));
}

TEST_F(HostLog, HostsThatEndOnAFailureSayWhy) {
  {
    FakeExtension extension(env());
    extension.handshake();
    ASSERT_TRUE(extension.send(
        Json::parse(R"({"id":"p","method":"ping","payload":{"protocolVersion":7}})")));
    ASSERT_TRUE(extension.next().has_value());
    if (tested_platform() == "linux") {
      // A second browser profile starts a host for the same bridge profile.
      const RunResult second = run_companion({kTestOrigin}, {.env = env()});
      EXPECT_EQ(second.status, 4);
    }
    ASSERT_TRUE(extension.host().write(frame_length(1048577)));
    EXPECT_EQ(extension.host().wait(), 3);
  }
  const std::vector<std::string> lines = events();
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  EXPECT_EQ(count_starting(lines,
                           "PROBLEM handshake: refused with UPDATE_COMPANION: the "
                           "extension speaks protocol 7, this host 1"),
            1u)
      << all;
  EXPECT_EQ(count_starting(lines,
                           "PROBLEM end: the extension sent a frame longer than 1048576 "
                           "bytes; exit 3"),
            1u)
      << all;
  if (tested_platform() == "linux") {
    EXPECT_EQ(count_starting(lines, "PROBLEM endpoint: cannot open " + bridge_directory().string() +
                                        "/bridge.sock: another host already serves this bridge "
                                        "profile"),
              1u)
        << all;
    EXPECT_NE(all.find("(Resource temporarily unavailable (os error 11)); exit 4\n"),
              std::string::npos)
        << all;
    EXPECT_EQ(count_starting(lines, "start:"), 2u) << all;
  }
}

TEST_F(HostLog, RotatesAtItsBoundAndAnUnwritableLogStopsNothing) {
  run_host_once();
  const fs::path directory = bridge_directory();
  const std::string filler(256 * 1024, '#');
  std::ofstream(directory / "host.log", std::ios::trunc) << filler << "\n";
  // A write that would pass the bound moves the file aside first, so the lines of both hosts
  // start the new file and the full one is left as it was.
  run_host_once();
  run_host_once();
  std::ifstream old(directory / "host.log.1");
  std::stringstream old_text;
  old_text << old.rdbuf();
  EXPECT_EQ(old_text.str(), filler + "\n") << "the full log moved to host.log.1 untouched";
  const std::vector<std::string> fresh = events();
  EXPECT_EQ(count_starting(fresh, "start:"), 2u);
  EXPECT_EQ(count_starting(fresh, "end: the browser closed the channel"), 2u);
  EXPECT_LT(fs::file_size(directory / "host.log"), 4096u);

  // A log that cannot be written: the host serves as ever.
  fs::remove(directory / "host.log");
  fs::create_directory(directory / "host.log");
  FakeExtension extension(env());
  extension.handshake();
  ChildProcess client(probe_command({"raw"}), env());
  ASSERT_TRUE(client.write(R"({"id":"DDDDDDDDDDDDDDDD","method":"listFolders"})"
                           "\n"));
  ASSERT_TRUE(extension.next().has_value());
  ASSERT_TRUE(extension.send(Json{{"id", "DDDDDDDDDDDDDDDD"}, {"result", Json::array()}}));
  EXPECT_EQ(client.read_line(), R"({"id":"DDDDDDDDDDDDDDDD","result":[]})");
  client.close_input();
  extension.host().close_input();
  EXPECT_EQ(extension.host().wait(), 0);
  EXPECT_EQ(extension.host().error_text(), "");
  EXPECT_TRUE(fs::is_directory(directory / "host.log"));
}

TEST_F(HostLog, StatusNamesTheOtherProfileAndTheLastProblem) {
  // This profile's host ended on an oversized frame; another profile's host serves.
  {
    FakeExtension ended(env());
    ended.handshake();
    ASSERT_TRUE(ended.host().write(frame_length(1048577)));
    ASSERT_EQ(ended.host().wait(), 3);
  }
  const std::string other = profile_ + "-work";
  FakeExtension serving(bridge_environment(home_, other));
  serving.handshake();

  const RunResult json_run = run_companion({"status", "--json"}, {.env = env()});
  EXPECT_EQ(json_run.status, 1);
  const Json report = output_json(json_run);
  EXPECT_EQ(report["problem"], "no-host");
  const auto& others = report["otherProfiles"];
  EXPECT_NE(std::find(others.begin(), others.end(), other), others.end()) << report.dump();
  EXPECT_NE(report["nextStep"].get<std::string>().find("QUORVEL_BROWSER_PROFILE"),
            std::string::npos);
  ASSERT_FALSE(report["recentProblems"].empty()) << report.dump();
  EXPECT_TRUE(report["recentProblems"].back().get<std::string>().ends_with(
      "PROBLEM end: the extension sent a frame longer than 1048576 bytes; exit 3"))
      << report.dump();
  // Members that were there before keep their places; the new ones come after them.
  std::vector<std::string> names;
  for (const auto& [name, value] : report.items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"profile", "endpoint", "hostListening",
                                             "extensionConnected", "roundTripMs", "treeRevision",
                                             "folders", "problem", "message", "nextStep",
                                             "recentProblems", "otherProfiles", "hostVersion"}));

  const RunResult text = run_companion({"status"}, {.env = env()});
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.out.find("Hosts serve other bridge profiles: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\"" + other + "\""), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Recent problems in the host log ("), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("exit 3\nNext step: "), std::string::npos) << text.out;
}

// Both peers flood the host with malformed input while the log is near its bound and (under
// wine) another program holds host.log open without delete sharing, so that it cannot be
// rotated: neither file passes the bound, and the problem logged before the flood is still the
// one `status` shows.
TEST_F(HostLog, TheBoundHoldsUnderAFloodFromBothPeers) {
  run_host_once();
  const fs::path directory = bridge_directory();
  const fs::path log = directory / "host.log";
  constexpr std::uintmax_t kBound = 256 * 1024;
  {
    std::ofstream filler(log, std::ios::trunc);
    const std::string line = "2026-12-17T07:43:57.123Z [1] start: filler\n";
    for (std::size_t size = 0; size + line.size() < kBound - 2048; size += line.size()) {
      filler << line;
    }
  }
  std::optional<ChildProcess> holder;
  if (tested_platform() == "windows") {
    std::string windows_path = "Z:" + log.string();
    std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
    holder.emplace(probe_command({"hold", windows_path}), env());
    ASSERT_EQ(holder->read_line(30s), "held") << holder->error_text();
  }

  FakeExtension extension(env());
  extension.handshake();
  {
    ChildProcess client(probe_command({"raw"}), env());
    ASSERT_TRUE(client.write(R"({"id":"short","method":"m"})"
                             "\n"));
    EXPECT_EQ(client.wait(30s), 0);
  }
  ChildProcess garbage(probe_command({"garbage", "2000"}), env());
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(extension.send_raw("[]"));
    ASSERT_TRUE(extension.next().has_value());
  }
  EXPECT_EQ(garbage.read_line(300s), "sent 2000") << garbage.error_text();
  EXPECT_EQ(garbage.wait(30s), 0);
  // Requests answered meanwhile: a line each, which is what fills the log.
  ChildProcess client(probe_command({"raw"}), env());
  for (int i = 0; i < 100; ++i) {
    char id[17];
    std::snprintf(id, sizeof id, "Filling%09d", i);
    ASSERT_TRUE(client.write(std::string(R"({"id":")") + id + R"(","method":"m"})" + "\n"));
    ASSERT_TRUE(extension.next().has_value());
    ASSERT_TRUE(extension.send(Json{{"id", id}, {"result", i}}));
    ASSERT_TRUE(client.read_line().has_value());
  }
  client.close_input();
  extension.host().close_input();
  EXPECT_EQ(extension.host().wait(), 0) << extension.host().error_text();

  EXPECT_LE(fs::file_size(log), kBound);
  if (fs::exists(directory / "host.log.1")) {
    EXPECT_LE(fs::file_size(directory / "host.log.1"), kBound);
  }
  const std::vector<std::string> lines = events();
  if (holder) {
    EXPECT_EQ(count_starting(lines, "PROBLEM log: stopped writing: host.log is at its bound"), 1u);
    ASSERT_TRUE(holder->write("\n"));
    EXPECT_EQ(holder->wait(30s), 0);
  } else {
    EXPECT_TRUE(fs::exists(directory / "host.log.1"));
  }
  const Json report = output_json(run_companion({"status", "--json"}, {.env = env()}));
  std::string problems;
  for (const auto& line : report["recentProblems"]) problems += line.get<std::string>() + "\n";
  EXPECT_NE(problems.find("PROBLEM bridge: closed a connection whose request has no valid ID"),
            std::string::npos)
      << problems;
  // While stopped, the host wrote nothing more, the count at its end included.
  if (!holder) {
    EXPECT_NE(problems.find("PROBLEM bridge: … and 1999 more like it"), std::string::npos)
        << problems;
  }
}

// `status` (text) run while its peak memory is sampled from /proc: its output and that peak.
std::pair<RunResult, long> status_with_peak(const EnvChanges& env) {
  ChildProcess status(companion_command({"status"}), env);
  long peak_kib = 0;
  std::string out;
  std::optional<int> ended;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!(ended = status.wait(1ms)) && std::chrono::steady_clock::now() < deadline) {
    peak_kib = std::max(peak_kib, figures_of(status.pid()).peak_rss_kib);
  }
  RunResult run;
  run.timed_out = !ended.has_value();
  if (run.timed_out) status.kill();
  run.status = ended.value_or(-1);
  run.out = status.read_all(5s);
  run.err = status.error_text();
  return {run, peak_kib};
}

// Whatever sits at host.log, `status` reads it as the host writes it: a regular file, not
// through a link, only its last part, each line cut short and shown without acting on the
// terminal; and it neither waits nor grows.
TEST_F(HostLog, StatusReadsAPlantedLogInBoundedTimeAndMemory) {
  run_host_once();
  const fs::path directory = bridge_directory();
  const fs::path log = directory / "host.log";
  const fs::path old_log = directory / "host.log.1";
  const std::string stamp = "2026-12-17T07:43:57.123Z [4242] ";
  const std::string real = stamp + "PROBLEM end: the real one\n";
  const fs::path elsewhere = fs::path(temp_directory()) / "elsewhere.log";
  std::ofstream(elsewhere) << stamp << "PROBLEM planted: through a link\n";

  // A baseline: a small log like the host's.
  fs::remove(log);
  std::ofstream(old_log) << real;
  const auto [baseline, baseline_peak] = status_with_peak(env());
  ASSERT_NE(baseline.out.find("PROBLEM end: the real one"), std::string::npos) << baseline.out;

  struct Case {
    const char* name;
    std::function<void()> plant;
    std::vector<std::string> shown;      // in the output
    std::vector<std::string> not_shown;  // nowhere in it
    bool linux_only = false;
  };
  const std::string long_text(1024 * 1024, 'L');
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }, {"the real one"}, {}, true},
      {"a link to another file",
       [&] { fs::create_symlink(elsewhere, log); },
       {"the real one"},
       {"through a link"},
       true},
      {"a link to /dev/zero",
       [&] { fs::create_symlink("/dev/zero", log); },
       {"the real one"},
       {},
       true},
      {"a 512 MB file",
       [&] {
         std::ofstream(log) << stamp << "PROBLEM early: far from the end\n";
         fs::resize_file(log, 512ull << 20);
         std::ofstream(log, std::ios::app) << "\n" << stamp << "PROBLEM late: near the end\n";
       },
       {"the real one", "PROBLEM late: near the end"},
       {"far from the end"}},
      // Its start lies before the part read: not shown at all.
      {"a 1 MB line",
       [&] { std::ofstream(log) << stamp << "PROBLEM long: " << long_text << "\n"; },
       {"the real one"},
       {"PROBLEM long", "LLLL"}},
      {"a 100 KB line",
       [&] {
         std::ofstream(log) << stamp << "PROBLEM long: " << long_text.substr(0, 100000) << "\n";
       },
       {"PROBLEM long: LLLL", "LLL …\n"},
       {std::string(400, 'L')}},
      {"invalid UTF-8",
       [&] { std::ofstream(log) << stamp << "PROBLEM bad: a\xFF\xC3(b\n"; },
       {"PROBLEM bad: a\xEF\xBF\xBD\xEF\xBF\xBD(b"},
       {}},
      {"control and bidirectional characters",
       [&] {
         std::ofstream(log) << stamp
                            << "PROBLEM ctl: \x1B[2J\x1B]0;t\x07\r\xC2\x9B"
                               "31m\xE2\x80\xAEx\n";
       },
       {"PROBLEM ctl: \\u{1b}[2J\\u{1b}]0;t\\u{7}\\u{d}\\u{9b}31m\\u{202e}x"},
       {"\x1B", "\x07", "\r", "\xC2\x9B", "\xE2\x80\xAE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.linux_only && tested_platform() != "linux") continue;
    fs::remove(log);
    c.plant();
    const auto [run, peak] = status_with_peak(env());
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1) << run.err;
    for (const std::string& text : c.shown)
      EXPECT_NE(run.out.find(text), std::string::npos) << run.out;
    for (const std::string& text : c.not_shown) EXPECT_EQ(run.out.find(text), std::string::npos);
    EXPECT_LT(run.out.size(), 8192u);
    // The log's bound and a little more, read once: a few MiB at most above the baseline.
    EXPECT_LT(peak, baseline_peak + 8 * 1024) << "baseline " << baseline_peak << " KiB";
    std::printf("status with %s at host.log: peak RSS %ld KiB (baseline %ld KiB)\n", c.name, peak,
                baseline_peak);
  }
  fs::remove(log);
}

// After an update the browser keeps the host it started with the old program: status finds the
// serving host's process through the endpoint and its version in that host's start line.
TEST_F(HostLog, StatusNamesAHostOlderThanTheProgram) {
  FakeExtension extension(env());
  ASSERT_TRUE(extension.send_raw("[]"));  // answered once the endpoint is up
  ASSERT_TRUE(extension.next().has_value());
  std::string version = run_companion({"version"}).out;
  version.pop_back();
  const auto status = [&] { return run_companion({"status", "--json"}, {.env = env()}); };
  EXPECT_EQ(output_json(status())["hostVersion"], version);
  EXPECT_EQ(run_companion({"status"}, {.env = env()}).out.find("Host:"), std::string::npos);

  // The same host, as an older program would have written its start line.
  const fs::path log = bridge_directory() / "host.log";
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  std::string lines = text.str();
  const std::string from = "] start: version " + version + ",";
  const std::size_t at = lines.find(from);
  ASSERT_NE(at, std::string::npos) << lines;
  lines.replace(at, from.size(), "] start: version 0.0.1,");
  std::ofstream(log, std::ios::trunc) << lines;

  EXPECT_EQ(output_json(status())["hostVersion"], "0.0.1");
  const RunResult shown = run_companion({"status"}, {.env = env()});
  EXPECT_NE(shown.out.find("\nHost: version 0.0.1, older than this program (" + version +
                           "): the browser started it before the update. Restart the browser "
                           "to start the new version.\n"),
            std::string::npos)
      << shown.out;
}

}  // namespace
}  // namespace quorvel::testing
