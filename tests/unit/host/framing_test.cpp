#include "host/framing.h"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/frame_sink.h"
#include "fakes/memory_connection.h"

namespace quorvel::host {
namespace {

std::string le32(std::uint32_t n) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return bytes;
}

// Reads from a string in pieces of at most `piece` bytes, counting what was consumed.
struct StringInput {
  std::string data;
  std::size_t piece = 3;
  std::size_t pos = 0;
  std::expected<std::size_t, platform::OsError> operator()(std::span<char> out) {
    const std::size_t n = std::min({out.size(), piece, data.size() - pos});
    data.copy(out.data(), n, pos);
    pos += n;
    return n;
  }
};

TEST(FrameReader, ReadsMessagesUpToTheLimit) {
  const std::string body(kMaxFrameBytes, ' ');
  StringInput input{le32(kMaxFrameBytes) + body + le32(0) + le32(2) + "{}", 100000};
  FrameRead first = read_frame(std::ref(input));
  EXPECT_EQ(first.kind, FrameRead::Kind::kMessage);
  EXPECT_EQ(first.body.size(), kMaxFrameBytes);
  FrameRead empty = read_frame(std::ref(input));
  EXPECT_EQ(empty.kind, FrameRead::Kind::kMessage);
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(read_frame(std::ref(input)).body, "{}");
  EXPECT_EQ(read_frame(std::ref(input)).kind, FrameRead::Kind::kEnd);
}

TEST(FrameReader, TooLargeStopsBeforeTheBody) {
  StringInput input{le32(kMaxFrameBytes + 1) + "{}"};
  EXPECT_EQ(read_frame(std::ref(input)).kind, FrameRead::Kind::kTooLarge);
  EXPECT_EQ(input.pos, 4u);
  StringInput huge{le32(0xFFFFFFFF)};
  EXPECT_EQ(read_frame(std::ref(huge)).kind, FrameRead::Kind::kTooLarge);
}

TEST(FrameReader, TruncatedInputIsTheEnd) {
  for (const std::string& data : {std::string(), std::string("\x02\x00", 2), le32(5) + "{\"a\"",
                                  le32(2)}) {
    StringInput input{data};
    EXPECT_EQ(read_frame(std::ref(input)).kind, FrameRead::Kind::kEnd);
  }
  int calls = 0;
  const ByteReader failing = [&](std::span<char>) -> std::expected<std::size_t, platform::OsError> {
    if (++calls == 1) return 1;
    return std::unexpected(platform::OsError{5, "I/O error"});
  };
  EXPECT_EQ(read_frame(failing).kind, FrameRead::Kind::kEnd);
}

TEST(ExtensionWriter, WritesWholeFramesAndDropsOversizedOnes) {
  testing::FrameSink sink;
  ExtensionWriter writer([&](std::string_view bytes) { return sink.write(bytes); });
  writer.send(Json{{"id", nullptr}, {"error", "Invalid message"}});
  EXPECT_EQ(sink.next_text(), R"({"id":null,"error":"Invalid message"})");

  // The quotes make the text two bytes longer than the string.
  writer.send(Json(std::string(kMaxFrameBytes - 2, 'x')));
  EXPECT_EQ(sink.next_text()->size(), kMaxFrameBytes);
  writer.send(Json(std::string(kMaxFrameBytes - 1, 'x')));
  writer.send_text(std::string(kMaxFrameBytes + 1, ' '));
  writer.send(Json("after"));
  EXPECT_EQ(sink.next_text(), "\"after\"");
  EXPECT_EQ(sink.partial_bytes(), 0u);
}

TEST(ExtensionWriter, ConcurrentSendersNeverInterleave) {
  // The output takes each frame in small pieces, so interleaving would show if the lock
  // did not cover the whole frame.
  std::string stream;
  std::mutex stream_mutex;
  ExtensionWriter writer([&](std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); i += 7) {
      std::lock_guard lock(stream_mutex);
      stream.append(bytes.substr(i, 7));
    }
    return true;
  });
  constexpr int kThreads = 4;
  constexpr int kFrames = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kFrames; ++i) {
        writer.send(Json{{"thread", t}, {"n", i}, {"pad", std::string(50 + i % 40, 'a' + t)}});
      }
    });
  }
  for (auto& thread : threads) thread.join();

  testing::FrameSink sink;
  sink.write(stream);
  std::vector<int> next(kThreads, 0);
  for (int i = 0; i < kThreads * kFrames; ++i) {
    const auto frame = sink.next(std::chrono::milliseconds(0));
    ASSERT_TRUE(frame.has_value());
    const int t = (*frame)["thread"];
    EXPECT_EQ((*frame)["n"], next[t]++);
  }
  EXPECT_EQ(sink.partial_bytes(), 0u);
}

TEST(BridgeLines, ReadsLinesAcrossBuffersAndLineEnds) {
  auto [client, host] = testing::memory_connection_pair();
  const std::string long_text(3 * kLineBufferBytes + 17, 'x');
  ASSERT_TRUE(client->write_all("{\"a\":1}\r\n[2]\n  \"" + long_text + "\"\xC2\xA0\t\n"
                                "{}{}\n   \n\xC3\x28\n{\"last\":true}"));
  client->close();
  BridgeLineReader reader(*host);

  LineRead a = reader.read_line();
  EXPECT_EQ(a.kind, LineRead::Kind::kValue);
  EXPECT_EQ(a.value, Json({{"a", 1}}));
  EXPECT_EQ(a.raw_size, 9u);
  EXPECT_EQ(reader.read_line().value, Json::array({2}));
  LineRead big = reader.read_line();
  EXPECT_EQ(big.kind, LineRead::Kind::kValue);
  EXPECT_EQ(big.value, long_text);
  EXPECT_EQ(big.raw_size, long_text.size() + 8);
  EXPECT_EQ(reader.read_line().kind, LineRead::Kind::kNotJson);      // two values
  EXPECT_EQ(reader.read_line().kind, LineRead::Kind::kNotJson);      // white space only
  EXPECT_EQ(reader.read_line().kind, LineRead::Kind::kReadFailure);  // not UTF-8
  LineRead last = reader.read_line();
  EXPECT_EQ(last.kind, LineRead::Kind::kValue);
  EXPECT_EQ(last.value, Json({{"last", true}}));
  EXPECT_EQ(reader.read_line().kind, LineRead::Kind::kEnd);
}

TEST(BridgeLines, StopsBufferingPastTheLimit) {
  const std::string pad(3 * kLineBufferBytes, 'x');
  struct Case {
    const char* name;
    std::string line;
    std::size_t limit;
    LineRead::Kind want;
  };
  const Case cases[] = {
      {"over the limit", "\"" + pad + "\"\n", kLineBufferBytes, LineRead::Kind::kTooLarge},
      {"cut inside a character", "\"\xE4\xB8\xAD" + pad + "\"\n", kLineBufferBytes + 1,
       LineRead::Kind::kTooLarge},
      {"not UTF-8 before the limit", "\"\xFF" + pad + "\"\n", kLineBufferBytes,
       LineRead::Kind::kReadFailure},
      {"exactly the limit", "\"" + pad + "\"\n", pad.size() + 3, LineRead::Kind::kValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [client, host] = testing::memory_connection_pair();
    ASSERT_TRUE(client->write_all(c.line));
    BridgeLineReader reader(*host);
    const LineRead read = reader.read_line(c.limit);
    EXPECT_EQ(read.kind, c.want);
    // Never more than one buffer past the limit is held.
    EXPECT_LE(read.raw_size, c.limit + kLineBufferBytes);
  }
}

TEST(BridgeLines, WritesCompactLinesAndReportsFailure) {
  auto [client, host] = testing::memory_connection_pair();
  ASSERT_TRUE(write_bridge_line(*client, Json{{"id", "x"}, {"t", "a\nb\xE2\x80\xA8"}}));
  std::array<char, 64> buffer;
  const std::size_t n = *host->read(buffer);
  EXPECT_EQ(std::string(buffer.data(), n), "{\"id\":\"x\",\"t\":\"a\\nb\xE2\x80\xA8\"}\n");
  host->close();
  EXPECT_FALSE(write_bridge_line(*client, Json::object()));
}

}  // namespace
}  // namespace quorvel::host
