// The server loop's framing and its ways to end, driven through string streams.
#include "mcp/server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/scripted_stream.h"

namespace quorvel::mcp {
namespace {

using testing::ScriptedStream;

// Only pings are sent here: a tool call would be a mistake of the test.
const ToolCaller kNoTools = [](const Tool& tool, const Json*) -> Expected<Json> {
  ADD_FAILURE() << "unexpected tool call " << tool.name;
  return std::unexpected(wire::CompanionError::reported("TEST_UNEXPECTED", tool.name));
};

const std::string kPing1 = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kPing2 = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
const std::string kAnswer1 = R"({"jsonrpc":"2.0","id":1,"result":{}})"
                             "\n";
const std::string kAnswer2 = R"({"jsonrpc":"2.0","id":2,"result":{}})"
                             "\n";

TEST(ServerLoop, FramesLinesWhateverTheReadSizes) {
  const std::string input = kPing1 + "\r\n\n  \r\n" + kPing2;  // last line without a line feed
  for (std::size_t piece : {1u, 2u, 7u, 64u, 100000u}) {
    SCOPED_TRACE(piece);
    std::vector<std::string> lines;
    ScriptedStream stream(input, piece);
    const int status = serve(
                           stream.reader(),
                           [&](std::string_view line) {
                             lines.emplace_back(line);
                             return true;
                           },
                           kNoTools)
                           .status;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{kAnswer1, kAnswer2}));
  }
}

TEST(ServerLoop, EndsOnReadFailureAndOnUnwritableOutput) {
  std::string written;
  const auto collect = [&](std::string_view line) {
    written += line;
    return true;
  };
  // A failed read ends the loop like the end of input, and an unfinished line is dropped.
  ScriptedStream failing(kPing1 + "\n" + kPing2, 1000, ScriptedStream::AtEnd::kReadFailure);
  EXPECT_EQ(serve(failing.reader(), collect, kNoTools).status, 0);
  EXPECT_EQ(written, kAnswer1);

  int writes = 0;
  ScriptedStream input(kPing1 + "\n" + kPing2 + "\n", 1000);
  EXPECT_EQ(serve(
                input.reader(),
                [&](std::string_view) {
                  ++writes;
                  return false;
                },
                kNoTools)
                .status,
            1);
  EXPECT_EQ(writes, 1);
}

// A tool call that could not start its worker leaves nothing to serve with: the loop ends with
// status 1 and the reason for the role to report, the call unanswered; other tool errors are
// answered as ever.
TEST(ServerLoop, EndsWhenACallCannotStartItsWorker) {
  const std::string call =
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"space_folder_list"}})";
  int calls = 0;
  const ToolCaller no_thread = [&](const Tool&, const Json*) -> Expected<Json> {
    ++calls;
    return std::unexpected(
        wire::CompanionError::bridge(wire::BridgeFailure::kNoThread, "Resource unavailable"));
  };
  std::string written;
  const auto collect = [&](std::string_view line) {
    written += line;
    return true;
  };
  ScriptedStream input(kPing1 + "\n" + call + "\n" + kPing2 + "\n", 1000);
  const ServeEnd end = serve(input.reader(), collect, no_thread);
  EXPECT_EQ(end.status, 1);
  ASSERT_TRUE(end.failure.has_value());
  EXPECT_TRUE(end.failure->starts_with("quorvel-companion: ")) << *end.failure;
  EXPECT_NE(end.failure->find("Resource unavailable"), std::string::npos) << *end.failure;
  EXPECT_EQ(written, kAnswer1);  // neither the call nor the ping after it is answered
  EXPECT_EQ(calls, 1);

  const ToolCaller offline = [](const Tool&, const Json*) -> Expected<Json> {
    return std::unexpected(wire::CompanionError::bridge(wire::BridgeFailure::kNoHost));
  };
  written.clear();
  ScriptedStream again(call + "\n" + kPing2 + "\n", 1000);
  EXPECT_EQ(serve(again.reader(), collect, offline).status, 0);
  EXPECT_NE(written.find("EXTENSION_OFFLINE"), std::string::npos) << written;
  EXPECT_TRUE(written.ends_with(kAnswer2)) << written;
}

}  // namespace
}  // namespace quorvel::mcp
