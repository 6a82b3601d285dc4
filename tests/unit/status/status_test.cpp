#include "status/status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "fakes/memory_connection.h"
#include "version.h"
#include "wire/bridge_lines.h"

namespace quorvel::status {
namespace {

using namespace std::chrono_literals;

// How the scripted host answers the one bridge call; nullopt: it never answers; an empty
// line: it closes the connection without a word.
using HostReply = std::function<std::optional<std::string>(const Json& request)>;

// A bridge client whose every connection reaches a scripted host on a thread of its own. The
// request it saw is kept in `seen`.
struct ScriptedBridge {
  explicit ScriptedBridge(HostReply reply, std::chrono::milliseconds bound = 5s)
      : client(
            [this, reply](const std::string&)
                -> std::expected<std::unique_ptr<platform::Connection>, platform::OsError> {
              auto [near, far] = testing::memory_connection_pair();
              std::shared_ptr<testing::MemoryConnection> host(std::move(far));
              hosts.emplace_back([this, host, reply] {
                wire::BridgeLineReader reader(wire::connection_reader(*host));
                seen = reader.read_value().value;
                if (auto line = reply(seen)) {
                  if (!line->empty()) (void)host->write_all(*line + "\n");
                  host->close();
                } else {
                  keep.push_back(host);  // open, silent, until the test ends
                }
              });
              return std::unique_ptr<platform::Connection>(std::move(near));
            },
            bound) {}
  ~ScriptedBridge() {
    for (auto& host : keep) host->close();
    for (auto& thread : hosts) thread.join();
  }

  Json seen;
  std::vector<std::thread> hosts;
  std::vector<std::shared_ptr<testing::MemoryConnection>> keep;
  bridge::BridgeClient client;
};

using ProbeResult = std::expected<std::optional<std::uint32_t>, platform::OsError>;

EndpointProbe probe_answering(std::optional<int> error) {
  return [error](const platform::BridgeEndpoint&) -> ProbeResult {
    if (error)
      return std::unexpected(platform::OsError{*error, "system says " + std::to_string(*error)});
    return {};
  };
}

std::string reply_with(const Json& request, const std::string& rest) {
  return R"({"id":")" + request.value("id", "") + "\"," + rest + "}";
}

const char kSnapshot[] =
    R"("result":{"treeRevision":12,"nodes":[{"kind":"folder","id":"a","name":"A"},)"
    R"({"kind":"folder","id":"b","name":"B","parentId":"a"},{"kind":"document","id":"d","name":"D"},)"
    R"({"kind":"folder","id":"c","name":"C"},{"kind":"folder","id":"e","name":"E","parentId":"c"}]})";

TEST(StatusChain, EveryVerdict) {
  struct Case {
    const char* name;
    std::optional<std::string> home;
    std::optional<int> probe_error;
    HostReply reply;
    std::optional<std::string> problem;
    bool listening, connected, round_trip;
    std::string extension_line;  // "" when the link was not reached
  };
  const auto answering = [](std::string rest) {
    return [rest](const Json& request) { return std::optional(reply_with(request, rest)); };
  };
  const Case cases[] = {
      {"connected", "/home/ann", std::nullopt, answering(kSnapshot), std::nullopt, true, true, true,
       "connected — answered in"},
      {"no home", std::nullopt, std::nullopt, answering(kSnapshot), "no-home", false, false, false,
       ""},
      {"no host", "/home/ann", ENOENT, answering(kSnapshot), "no-host", false, false, false, ""},
      {"another user's", "/home/ann", EACCES, answering(kSnapshot), "other-user", false, false,
       false, ""},
      {"handshake not done", "/home/ann", std::nullopt,
       answering(
           R"("error":{"code":"EXTENSION_OFFLINE","message":"Open the Quorvel extension popup and connect the browser bridge."})"),
       "extension-not-connected", true, false, true, "not connected"},
      {"an error answer", "/home/ann", std::nullopt,
       answering(R"("error":{"code":"INTERNAL_ERROR","message":"The space is locked."})"),
       "extension-error", true, false, true,
       "answered with an error — INTERNAL_ERROR: The space is locked."},
      {"no answer in time", "/home/ann", std::nullopt,
       [](const Json&) { return std::optional<std::string>(); }, "no-answer", true, false, false,
       "no answer"},
      {"host gone before the call", "/home/ann", std::nullopt,
       [](const Json&) { return std::optional<std::string>(""); }, "no-host", false, false, false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedBridge bridge(c.reply, 300ms);
    const ChainStatus status =
        check_chain(c.home, "default", probe_answering(c.probe_error), bridge.client).value();
    EXPECT_EQ(status.problem, c.problem);
    EXPECT_EQ(status.host_listening, c.listening);
    EXPECT_EQ(status.extension_connected, c.connected);
    EXPECT_EQ(status.round_trip_ms.has_value(), c.round_trip);
    EXPECT_EQ(status.next_step.has_value(), c.problem.has_value());
    EXPECT_TRUE(status.extension_state.starts_with(c.extension_line)) << status.extension_state;
    EXPECT_EQ(status.extension_state.empty(), std::string(c.extension_line).empty());
    if (c.probe_error) {
      EXPECT_EQ(status.message, "system says " + std::to_string(*c.probe_error));
    }
  }
}

TEST(StatusChain, AsksForTheTreeAndCountsItsFolders) {
  ScriptedBridge bridge(
      [](const Json& request) { return std::optional(reply_with(request, kSnapshot)); });
  const ChainStatus status =
      check_chain("/home/ann", "Work_1", probe_answering(std::nullopt), bridge.client).value();
  EXPECT_EQ(bridge.seen["method"], "getTreeSnapshot");
  EXPECT_EQ(json::write_compact(bridge.seen["args"]),
            R"({"kernelBridgeVersion":1,"kernelArguments":[]})");
  EXPECT_EQ(bridge.seen["id"].get<std::string>().size(), 16u);
  EXPECT_EQ(status.tree_revision, 12u);
  EXPECT_EQ(status.folders, 4u);  // documents are not folders
  EXPECT_EQ(status.endpoint, "/home/ann/.quorvel-browser-bridge/Work_1/bridge.sock");
}

TEST(StatusReport, TextAndJsonForms) {
  ChainStatus whole;
  whole.profile = "default";
  whole.endpoint = "/home/ann/.quorvel-browser-bridge/default/bridge.sock";
  whole.endpoint_state = "a host is listening";
  whole.host_listening = whole.extension_connected = true;
  whole.extension_state = "connected — answered in 3.1 ms (tree revision 12, 4 folders)";
  whole.round_trip_ms = 3.125;
  whole.tree_revision = 12;
  whole.folders = 4;
  EXPECT_EQ(
      status_text(whole),
      "Bridge profile: default\n"
      "Endpoint: /home/ann/.quorvel-browser-bridge/default/bridge.sock — a host is listening\n"
      "Extension: connected — answered in 3.1 ms (tree revision 12, 4 folders)\n");
  EXPECT_EQ(status_json(whole),
            "{\n"
            "  \"profile\": \"default\",\n"
            "  \"endpoint\": \"/home/ann/.quorvel-browser-bridge/default/bridge.sock\",\n"
            "  \"hostListening\": true,\n"
            "  \"extensionConnected\": true,\n"
            "  \"roundTripMs\": 3.125,\n"
            "  \"treeRevision\": 12,\n"
            "  \"folders\": 4,\n"
            "  \"problem\": null,\n"
            "  \"message\": null,\n"
            "  \"nextStep\": null,\n"
            "  \"recentProblems\": [],\n"
            "  \"otherProfiles\": [],\n"
            "  \"hostVersion\": null\n"
            "}\n");

  ChainStatus broken;
  broken.profile = "default";
  broken.endpoint = "/h/bridge.sock";
  broken.endpoint_state = "no host is listening";
  broken.problem = "no-host";
  broken.message = "No such file or directory";
  broken.next_step = "open the browser.";
  EXPECT_EQ(status_text(broken),
            "Bridge profile: default\n"
            "Endpoint: /h/bridge.sock — no host is listening\n"
            "Next step: open the browser.\n");
  const Json parsed = *json::parse(status_json(broken));
  EXPECT_EQ(parsed["roundTripMs"], nullptr);
  EXPECT_EQ(parsed["problem"], "no-host");
  EXPECT_EQ(parsed["message"], "No such file or directory");

  // What the host logged, and the hosts of other profiles, come before the next step.
  broken.recent_problems = {"2026-12-17T07:43:57.123Z [9] PROBLEM end: exit 3"};
  broken.host_log = "/h/host.log";
  broken.other_profiles = {"play", "work"};
  EXPECT_EQ(status_text(broken),
            "Bridge profile: default\n"
            "Endpoint: /h/bridge.sock — no host is listening\n"
            "Hosts serve other bridge profiles: \"play\" and \"work\"\n"
            "Recent problems in the host log (/h/host.log):\n"
            "  2026-12-17T07:43:57.123Z [9] PROBLEM end: exit 3\n"
            "Next step: open the browser.\n");
  const Json with_log = *json::parse(status_json(broken));
  EXPECT_EQ(with_log["recentProblems"].dump(),
            R"(["2026-12-17T07:43:57.123Z [9] PROBLEM end: exit 3"])");
  EXPECT_EQ(with_log["otherProfiles"].dump(), R"(["play","work"])");
}

TEST(StatusChain, APolicyThatExplainsTheMissingHostIsTheNextStep) {
  const std::string home = ::testing::TempDir() + "status-policy-" + std::to_string(::getpid());
  const EndpointProbe nothing = [](const platform::BridgeEndpoint&) -> ProbeResult {
    return std::unexpected(platform::OsError{ENOENT, "No such file or directory"});
  };
  const PolicyStep policy = [] { return std::optional<std::string>("ask an administrator."); };
  const ChainStatus blocked =
      check_chain(home, "default", nothing, bridge::BridgeClient(), policy).value();
  EXPECT_EQ(blocked.problem, "no-host");
  EXPECT_EQ(blocked.next_step, "ask an administrator.");
  // No policy in the way: open the browser, as ever.
  const PolicyStep none = [] { return std::optional<std::string>(); };
  const ChainStatus open =
      check_chain(home, "default", nothing, bridge::BridgeClient(), none).value();
  ASSERT_TRUE(open.next_step.has_value());
  EXPECT_TRUE(open.next_step->starts_with("open the browser")) << *open.next_step;
}

TEST(StatusChain, NamesTheProfilesOtherHostsServeAndTheLogsProblems) {
  const std::string home = ::testing::TempDir() + "status-profiles-" + std::to_string(::getpid());
  for (const char* profile : {"Work", "work", "play", "gone", "not a profile"}) {
    ASSERT_TRUE(platform::create_directories(platform::bridge_endpoint(home, profile).directory));
  }
  const std::string log = platform::bridge_endpoint(home, "Work").directory + "/host.log";
  ASSERT_TRUE(platform::write_file(
      log,
      "2026-12-17T07:00:00.000Z [1] start: version 0.3.4\n"
      "2026-12-17T07:00:00.001Z [1] PROBLEM end: the extension sent a frame longer than "
      "1048576 bytes; exit 3\n"));
  // Hosts serve "work" and "play" (and would serve a folder that is no profile name).
  const EndpointProbe probe = [&](const platform::BridgeEndpoint& endpoint) -> ProbeResult {
    for (const char* served : {"work", "play", "not a profile"}) {
      if (endpoint.path == platform::bridge_endpoint(home, served).path) return {};
    }
    return std::unexpected(platform::OsError{ENOENT, "No such file or directory"});
  };
  const ChainStatus status = check_chain(home, "Work", probe, bridge::BridgeClient()).value();
  EXPECT_EQ(status.problem, "no-host");
  EXPECT_EQ(status.other_profiles, (std::vector<std::string>{"play", "work"}));
  ASSERT_TRUE(status.next_step.has_value());
  EXPECT_NE(status.next_step->find("no host serves the bridge profile \"Work\", but hosts serve "
                                   "\"play\" and \"work\"."),
            std::string::npos)
      << *status.next_step;
  EXPECT_NE(status.next_step->find("set QUORVEL_BROWSER_PROFILE to its name for the agent's MCP "
                                   "server (the \"env\" of its entry"),
            std::string::npos)
      << *status.next_step;
  ASSERT_EQ(status.recent_problems.size(), 1u);
  EXPECT_TRUE(status.recent_problems[0].ends_with("exit 3"));
  EXPECT_EQ(status.host_log, log);

  // One other host: named as the value to set.
  const ChainStatus one =
      check_chain(
          home, "gone",
          [&](const platform::BridgeEndpoint& endpoint) -> ProbeResult {
            if (endpoint.path == platform::bridge_endpoint(home, "play").path) return {};
            return std::unexpected(platform::OsError{ENOENT, "No such file or directory"});
          },
          bridge::BridgeClient())
          .value();
  EXPECT_EQ(one.other_profiles, (std::vector<std::string>{"play"}));
  EXPECT_NE(one.next_step->find("a host serves \"play\". To use it, set "
                                "QUORVEL_BROWSER_PROFILE=play for the agent's MCP server"),
            std::string::npos)
      << *one.next_step;
  EXPECT_TRUE(one.recent_problems.empty());
}

TEST(StatusChain, NamesAHostOlderThanTheProgram) {
  const std::string home = ::testing::TempDir() + "status-version-" + std::to_string(::getpid());
  const std::string directory = platform::bridge_endpoint(home, "default").directory;
  ASSERT_TRUE(platform::create_directories(directory));
  // Two hosts started, the older one still serving; a line that only looks like a start.
  ASSERT_TRUE(platform::write_file(
      directory + "/host.log",
      "2026-12-17T07:00:00.000Z [77] start: version 0.0.1, process 77, profile default, origin o\n"
      "2026-12-17T07:00:01.000Z [78] start: version 0.0.2, process 78, profile default, origin o\n"
      "2026-12-17T07:00:02.000Z [78] PROBLEM endpoint: [77] start: version 0.0.3, oops\n"));
  const auto serving = [](std::optional<std::uint32_t> id) -> EndpointProbe {
    return [id](const platform::BridgeEndpoint&) -> ProbeResult { return id; };
  };
  const ChainStatus older =
      check_chain(home, "default", serving(77), bridge::BridgeClient()).value();
  EXPECT_EQ(older.host_version, "0.0.1");
  EXPECT_NE(status_text(older).find("\nHost: version 0.0.1, older than this program (" +
                                    std::string(kVersion) +
                                    "): the browser started it before the update. Restart the "
                                    "browser to start the new version.\n"),
            std::string::npos)
      << status_text(older);
  EXPECT_EQ((*json::parse(status_json(older)))["hostVersion"], "0.0.1");

  // A host the log does not name, or whose process the system does not tell: nothing said.
  for (const std::optional<std::uint32_t> id :
       {std::optional<std::uint32_t>(79), std::optional<std::uint32_t>()}) {
    const ChainStatus unknown =
        check_chain(home, "default", serving(id), bridge::BridgeClient()).value();
    EXPECT_EQ(unknown.host_version, std::nullopt);
    EXPECT_EQ(status_text(unknown).find("Host:"), std::string::npos);
    EXPECT_TRUE((*json::parse(status_json(unknown)))["hostVersion"].is_null());
  }
}

TEST(StatusChain, OlderVersionsByEachNumber) {
  struct Case {
    const char* host;
    const char* program;
    bool older;
  };
  const Case cases[] = {
      {"0.3.3", "0.3.4", true},      {"0.3.4", "0.3.4", false}, {"0.3.10", "0.3.4", false},
      {"0.2.99", "0.3.0", true},     {"0.3", "0.3.0", true},    {"1.0.0", "0.9.9", false},
      {"0.3.x", "0.3.4", false},     {"", "0.3.4", false},      {"0..1", "0.3.4", false},
      {"0.3.4-rc1", "0.3.4", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_older_version(c.host, c.program), c.older) << c.host << " against " << c.program;
  }
}

}  // namespace
}  // namespace quorvel::status
