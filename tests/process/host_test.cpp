// The host as a browser starts it: exit statuses and their messages, the frame limits and the
// handshake over the real binary's standard streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fakes/frames.h"
#include "process/fake_extension.h"

namespace quorvel::testing {
namespace {

class Host : public BridgeTest {};

TEST_F(Host, RefusesInvalidOrigins) {
  const std::string letters = "abcdefghijklmnopabcdefghijklmnop";
  const std::string bad[] = {
      "chrome-extension://Abcdefghijklmnopabcdefghijklmnop/",
      "chrome-extension://qbcdefghijklmnopabcdefghijklmnop/",
      "chrome-extension://" + letters,
      "chrome-extension://" + letters + "/x",
      "chrome-extension://" + letters.substr(1) + "/",
      "chrome-extension://",
  };
  for (const std::string& origin : bad) {
    SCOPED_TRACE(origin);
    const RunResult run = run_companion({origin}, {.env = env()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Quorvel: invalid extension origin.\n");
    const RunResult by_word = run_companion({"host", origin}, {.env = env()});
    EXPECT_EQ(by_word.status, 2);
    EXPECT_EQ(by_word.err, "Quorvel: invalid extension origin.\n");
  }
}

TEST_F(Host, EndsWithTheInput) {
  // Nothing at all, a partial length, a partial body: each ends the host with status 0 and
  // nothing written.
  for (const std::string& input :
       {std::string(), frame_length(2).substr(0, 2), frame_length(10) + "{\"id\""}) {
    const RunResult run =
        run_companion({"host", kTestOrigin, "ignored"}, {.input = input, .env = env()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(Host, FrameLimits) {
  FakeExtension extension(env());
  // A frame of exactly the limit is read and handled.
  const std::string head = R"({"id":"big","method":"ping","payload":{"protocolVersion":1,"pad":")";
  const std::string body = head + std::string(1048576 - head.size() - 3, 'x') + "\"}}";
  ASSERT_EQ(body.size(), 1048576u);
  ASSERT_TRUE(extension.send_raw(body));
  const auto reply = extension.next();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["id"], "big");
  // An empty frame, one that is not UTF-8 and one with trailing text are invalid messages;
  // the host reads on.
  ASSERT_TRUE(extension.send_raw(""));
  EXPECT_EQ(extension.next()->dump(), R"({"id":null,"error":"Invalid message"})");
  ASSERT_TRUE(extension.send_raw("{\"id\":\"h\xFF\",\"method\":\"ping\"}"));
  EXPECT_EQ(extension.next()->dump(), R"({"id":null,"error":"Invalid message"})");
  ASSERT_TRUE(extension.send_raw("{} x"));
  EXPECT_EQ(extension.next()->dump(), R"({"id":null,"error":"Invalid message"})");
  // One byte more ends the host at once, before any of the body is read.
  ASSERT_TRUE(extension.host().write(frame_length(1048577)));
  EXPECT_EQ(extension.host().wait(), 3);
  EXPECT_EQ(extension.host().read_all(), "");
  EXPECT_EQ(extension.host().error_text(), "");
}

TEST_F(Host, AnswersTheHandshake) {
  FakeExtension extension(env());
  ASSERT_TRUE(extension.send(Json::parse(
      R"({"id":"abc","method":"ping","payload":{"minSupportedProtocolVersion":1,"maxSupportedProtocolVersion":3,"extensionVersion":"9.9"}})")));
  EXPECT_EQ(
      extension.next()->dump(),
      R"({"id":"abc","result":{"companionVersion":"0.3.4","protocolVersion":1,"negotiatedProtocolVersion":1,"minSupportedProtocolVersion":1,"maxSupportedProtocolVersion":1,"extensionVersion":"9.9","extensionOrigin":"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}})");
  ASSERT_TRUE(extension.send(
      Json::parse(R"({"id":"p2","method":"ping","payload":{"protocolVersion":2}})")));
  EXPECT_EQ(
      extension.next()->dump(),
      R"({"id":"p2","error":{"code":"UPDATE_COMPANION","message":"Update the Quorvel browser component shown in popup settings."}})");
  ASSERT_TRUE(extension.send(Json::parse(R"({"id":5,"method":"ping"})")));
  EXPECT_EQ(extension.next()->dump(), R"({"id":null,"error":"Invalid message"})");
  extension.host().close_input();
  EXPECT_EQ(extension.host().wait(), 0);
}

TEST_F(Host, SecondHostForTheSameProfileIsRefused) {
  FakeExtension first(env());
  first.handshake();
  // Another profile has a host of its own.
  FakeExtension other(bridge_environment(home_, unique_profile()));
  other.handshake();
  if (tested_platform() == "windows") {
    GTEST_SKIP() << "the refusal is not applicable under wine, which does not enforce "
                    "FILE_FLAG_FIRST_PIPE_INSTANCE (a second pipe of the same name is created); "
                    "the other profile's host did run";
  }
  const RunResult second = run_companion({kTestOrigin}, {.env = env()});
  EXPECT_EQ(second.status, 4);
  EXPECT_EQ(second.err, "Quorvel: cannot open the browser bridge socket.\n");
  // The first one goes on serving.
  first.handshake();
}

TEST_F(Host, NoHomeDirectory) {
  if (tested_platform() != "linux") GTEST_SKIP() << "wine always sets USERPROFILE";
  const RunResult run = run_companion(
      {kTestOrigin}, {.env = {{"HOME", std::nullopt}, {"USERPROFILE", std::nullopt}}});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "Quorvel: no home directory for the browser bridge.\n");
}

TEST_F(Host, BridgeDirectoryBlockedByAFile) {
  if (tested_platform() != "linux") GTEST_SKIP() << "wine keeps its own USERPROFILE";
  std::ofstream(home_ + "/.quorvel-browser-bridge") << "in the way";
  const RunResult run = run_companion({kTestOrigin}, {.env = env()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "Quorvel: cannot create the browser bridge directory: File exists (os error 17)\n");
}

// A link in place of the bridge folder or the profile's folder is refused like a folder in
// the way: nothing is made private, created or served where it leads.
TEST_F(Host, BridgeDirectoryThatIsALinkIsRefused) {
  if (tested_platform() != "linux") GTEST_SKIP() << "wine keeps its own USERPROFILE";
  namespace fs = std::filesystem;
  const fs::path target = fs::path(temp_directory()) / "elsewhere";
  const fs::path top = fs::path(home_) / ".quorvel-browser-bridge";
  for (const fs::path& link : {top / profile_, top}) {
    SCOPED_TRACE(link.string());
    fs::remove_all(top);
    fs::create_directories(target);
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(target, link);
    const RunResult run = run_companion({kTestOrigin}, {.env = env()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "Quorvel: cannot create the browser bridge directory: Too many levels of symbolic "
              "links (os error 40)\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    EXPECT_TRUE(fs::is_empty(target));
  }
}

TEST_F(Host, UsesHomeWhenUserProfileIsUnsetAndKeepsTheDirectoryPrivate) {
  if (tested_platform() != "linux")
    GTEST_SKIP() << "the Windows bridge directory lives in wine's profile";
  FakeExtension extension(env());
  extension.handshake();
  const std::filesystem::path directory =
      std::filesystem::path(home_) / ".quorvel-browser-bridge" / profile_;
  const auto status = std::filesystem::status(directory);
  EXPECT_EQ(status.type(), std::filesystem::file_type::directory);
  EXPECT_EQ(status.permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  const auto socket = std::filesystem::status(directory / "bridge.sock");
  EXPECT_EQ(socket.type(), std::filesystem::file_type::socket);
  EXPECT_EQ(socket.permissions() &
                (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

TEST_F(Host, HostThatDiedLeavesNothingInTheWay) {
  {
    FakeExtension first(env());
    first.handshake();
    first.host().kill();
    ASSERT_TRUE(first.host().wait().has_value());
  }
  FakeExtension second(env());
  second.handshake();
}

}  // namespace
}  // namespace quorvel::testing
