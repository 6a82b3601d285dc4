// `status` against real hosts: every verdict it can give, from no host to a connected
// extension, on both builds where the harness can make the situation.
#include <gtest/gtest.h>

#include <thread>

#include "process/fake_extension.h"

namespace quorvel::testing {
namespace {

class Status : public BridgeTest {
 protected:
  // Runs `status --json`; the parsed report and the exit status.
  std::pair<Json, int> check(EnvChanges env) {
    RunOptions options;
    options.env = std::move(env);
    const RunResult run = run_companion({"status", "--json"}, options);
    EXPECT_TRUE(run.err.empty()) << run.err;
    return {output_json(run), run.status};
  }
  std::pair<Json, int> check() { return check(env()); }

  // A host whose endpoint is up: an invalid frame and its reply show it.
  static void wait_for_endpoint(FakeExtension& extension) {
    ASSERT_TRUE(extension.send_raw("[]"));
    ASSERT_TRUE(extension.next().has_value());
  }
};

// Answers the next request of `method` with `answer` (the id is filled in).
void answer_next(FakeExtension& extension, const std::string& method, Json answer) {
  const auto request = extension.next(30s);
  ASSERT_TRUE(request.has_value());
  ASSERT_EQ((*request)["method"], method) << request->dump();
  EXPECT_EQ((*request)["args"].dump(), R"({"kernelBridgeVersion":1,"kernelArguments":[]})");
  answer["id"] = (*request)["id"];
  ASSERT_TRUE(extension.send(answer));
}

TEST_F(Status, NoHost) {
  const auto [report, status] = check();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(report["problem"], "no-host");
  EXPECT_EQ(report["hostListening"], false);
  EXPECT_EQ(report["roundTripMs"], nullptr);
  EXPECT_EQ(report["profile"], profile_);
  EXPECT_TRUE(report["endpoint"].get<std::string>().ends_with(
      profile_ + (tested_platform() == "linux" ? "/bridge.sock" : "")))
      << report.dump();
  EXPECT_TRUE(report["nextStep"].get<std::string>().find("quorvel-companion doctor") !=
              std::string::npos);
}

TEST_F(Status, HostWithoutTheHandshake) {
  FakeExtension extension(env());
  wait_for_endpoint(extension);
  const auto [report, status] = check();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(report["problem"], "extension-not-connected");
  EXPECT_EQ(report["hostListening"], true);
  EXPECT_EQ(report["extensionConnected"], false);
  EXPECT_TRUE(report["roundTripMs"].is_number());
  EXPECT_EQ(report["message"], "Open the Quorvel extension popup and connect the browser bridge.");
}

TEST_F(Status, ConnectedAndTheExtensionsErrors) {
  FakeExtension extension(env());
  extension.handshake();
  const Json snapshot = Json::parse(
      R"({"result":{"treeRevision":7,"nodes":[{"kind":"folder","id":"f1","name":"Inbox"},{"kind":"document","id":"d1","name":"Plan"}]}})");
  std::thread answers([&] {
    answer_next(extension, "getTreeSnapshot", snapshot);
    answer_next(
        extension, "getTreeSnapshot",
        Json::parse(R"({"error":{"code":"INTERNAL_ERROR","message":"The space is locked."}})"));
  });
  const auto [connected, connected_status] = check();
  const auto [failed, failed_status] = check();
  answers.join();

  EXPECT_EQ(connected_status, 0);
  EXPECT_EQ(connected["problem"], nullptr);
  EXPECT_EQ(connected["extensionConnected"], true);
  EXPECT_EQ(connected["treeRevision"], 7);
  EXPECT_EQ(connected["folders"], 1);
  EXPECT_EQ(connected["nextStep"], nullptr);

  EXPECT_EQ(failed_status, 1);
  EXPECT_EQ(failed["problem"], "extension-error");
  EXPECT_EQ(failed["message"], "The space is locked.");
  EXPECT_EQ(failed["hostListening"], true);
}

// The extension's code and message reach the terminal shown, never acted on; --json carries
// them as they are, in JSON's own escapes.
TEST_F(Status, TheExtensionsErrorIsShownNotActedOn) {
  FakeExtension extension(env());
  extension.handshake();
  const Json error = Json::parse(
      R"({"error":{"code":"E\u001b[2J","message":"m\u001b]0;t\u0007\r\u009b31m\u202ex\ny"}})");
  std::thread answers([&] {
    answer_next(extension, "getTreeSnapshot", error);
    answer_next(extension, "getTreeSnapshot", error);
  });
  const RunResult text = run_companion({"status"}, {.env = env()});
  const auto [report, status] = check();
  answers.join();

  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.out.find("Extension: answered with an error — E\\u{1b}[2J: "
                          "m\\u{1b}]0;t\\u{7}\\u{d}\\u{9b}31m\\u{202e}x\\u{a}y\n"),
            std::string::npos)
      << text.out;
  for (const char* raw : {"\x1B", "\x07", "\r", "\xC2\x9B", "\xE2\x80\xAE"}) {
    EXPECT_EQ(text.out.find(raw), std::string::npos) << text.out;
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(report["message"],
            "m\x1B]0;t\x07\r\xC2\x9B"
            "31m\xE2\x80\xAEx\ny");
}

TEST_F(Status, NoAnswerWithinTheBound) {
  if (tested_platform() != "linux") GTEST_SKIP() << "the 15-second bound is shown once, natively";
  FakeExtension extension(env());
  extension.handshake();
  const auto [report, status] = check();  // the extension reads the request and keeps silent
  EXPECT_EQ(status, 1);
  EXPECT_EQ(report["problem"], "no-answer");
  EXPECT_EQ(report["roundTripMs"], nullptr);
  EXPECT_EQ(report["message"], "Browser extension did not respond.");
}

TEST_F(Status, WithoutAHome) {
  if (tested_platform() != "linux") GTEST_SKIP() << "wine always sets USERPROFILE";
  const auto [report, status] = check({{"HOME", std::nullopt}, {"USERPROFILE", std::nullopt}});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(report["problem"], "no-home");
  EXPECT_EQ(report["endpoint"], "<unresolved>");
}

TEST_F(Status, TextFormAndUsage) {
  const RunResult text = run_companion({"status"}, {.env = env()});
  EXPECT_EQ(text.status, 1);
  EXPECT_TRUE(text.out.starts_with("Bridge profile: " + profile_ + "\nEndpoint: ")) << text.out;
  EXPECT_NE(text.out.find(" — no host is listening\nNext step: open the browser"),
            std::string::npos)
      << text.out;

  const RunResult bad = run_companion({"status", "--json", "--verbose"}, {.env = env()});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "unknown option \"--verbose\"\n");
  EXPECT_EQ(bad.out, "");
}

}  // namespace
}  // namespace quorvel::testing
