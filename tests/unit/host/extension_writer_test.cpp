#include "host/extension_writer.h"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/frame_sink.h"
#include "wire/frame_codec.h"

namespace quorvel::host {
namespace {

using wire::kMaxFrameBytes;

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

}  // namespace
}  // namespace quorvel::host
