// The server loop's framing and its two ways to end, driven through string streams.
#include "mcp/server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::mcp {
namespace {

// Hands out the input in pieces of `piece` bytes, then the end (or a failure).
struct ChunkedInput {
  std::string data;
  std::size_t piece;
  bool fail_at_end = false;
  std::size_t pos = 0;
  std::optional<std::size_t> operator()(char* buffer, std::size_t size) {
    if (pos == data.size()) {
      if (fail_at_end) return std::nullopt;
      return 0;
    }
    const std::size_t n = std::min({size, piece, data.size() - pos});
    data.copy(buffer, n, pos);
    pos += n;
    return n;
  }
};

const std::string kPing1 = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kPing2 = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
const std::string kAnswer1 = R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n";
const std::string kAnswer2 = R"({"jsonrpc":"2.0","id":2,"result":{}})" "\n";

TEST(ServerLoop, FramesLinesWhateverTheReadSizes) {
  const std::string input = kPing1 + "\r\n\n  \r\n" + kPing2;  // last line without a line feed
  for (std::size_t piece : {1u, 2u, 7u, 64u, 100000u}) {
    SCOPED_TRACE(piece);
    std::vector<std::string> lines;
    const int status = serve(ChunkedInput{input, piece},
                             [&](std::string_view line) {
                               lines.emplace_back(line);
                               return true;
                             },
                             "default");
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
  EXPECT_EQ(serve(ChunkedInput{kPing1 + "\n" + kPing2, 1000, true}, collect, "default"), 0);
  EXPECT_EQ(written, kAnswer1);

  int writes = 0;
  ChunkedInput input{kPing1 + "\n" + kPing2 + "\n", 1000};
  EXPECT_EQ(serve(std::ref(input),
                  [&](std::string_view) {
                    ++writes;
                    return false;
                  },
                  "default"),
            1);
  EXPECT_EQ(writes, 1);
}

}  // namespace
}  // namespace quorvel::mcp
