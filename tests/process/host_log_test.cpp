// host.log as the real host writes it, on both builds: one line per event, nothing of what the
// requests carry, rotation at its bound, a log that cannot be written, and `status` reading it
// back beside the hosts of other profiles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
  // The first write past the bound moves the file aside. Its lines may all go in that one
  // write, so the next host starts the new file.
  run_host_once();
  run_host_once();
  std::ifstream old(directory / "host.log.1");
  std::stringstream old_text;
  old_text << old.rdbuf();
  EXPECT_TRUE(old_text.str().starts_with(filler)) << "the full log moved to host.log.1";
  EXPECT_NE(old_text.str().find("] start: "), std::string::npos) << "the write that crossed it";
  const std::vector<std::string> fresh = events();
  EXPECT_GE(count_starting(fresh, "end: the browser closed the channel"), 1u);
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
  EXPECT_EQ(names,
            (std::vector<std::string>{"profile", "endpoint", "hostListening", "extensionConnected",
                                      "roundTripMs", "treeRevision", "folders", "problem",
                                      "message", "nextStep", "recentProblems", "otherProfiles"}));

  const RunResult text = run_companion({"status"}, {.env = env()});
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.out.find("Hosts serve other bridge profiles: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\"" + other + "\""), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Recent problems in the host log ("), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("exit 3\nNext step: "), std::string::npos) << text.out;
}

}  // namespace
}  // namespace quorvel::testing
