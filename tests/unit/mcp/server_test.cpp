// The server loop's framing and its two ways to end, driven through string streams.
#include "mcp/server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/scripted_stream.h"

namespace quorvel::mcp {
namespace {

using testing::ScriptedStream;

// Only pings are sent here: a tool call would be a mistake of the test.
const ToolCaller kNoTools = [](std::string_view name, const Json*) -> Expected<Json> {
  ADD_FAILURE() << "unexpected tool call " << name;
  return std::unexpected(wire::CompanionError::reported("TEST_UNEXPECTED", std::string(name)));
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

}  // namespace
}  // namespace quorvel::mcp
