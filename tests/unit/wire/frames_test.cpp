// The Native Messaging frame: its length codec and the frame reader over scripted streams.
#include <gtest/gtest.h>

#include "fakes/frames.h"
#include "fakes/scripted_stream.h"
#include "wire/frame_codec.h"
#include "wire/frame_reader.h"

namespace quorvel::wire {
namespace {

using testing::frame_length;
using testing::ScriptedStream;

TEST(FrameCodec, LengthIsFourBytesLittleEndian) {
  struct Case {
    std::uint32_t length;
    std::string bytes;
  };
  const Case cases[] = {
      {0, std::string("\x00\x00\x00\x00", 4)},
      {2, std::string("\x02\x00\x00\x00", 4)},
      {0x0102, std::string("\x02\x01\x00\x00", 4)},
      {static_cast<std::uint32_t>(kMaxFrameBytes), std::string("\x00\x00\x10\x00", 4)},
      {0xFFFFFFFF, std::string("\xFF\xFF\xFF\xFF", 4)},
      {0x80000001, std::string("\x01\x00\x00\x80", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(frame_length(c.length), c.bytes);
    EXPECT_EQ(decode_frame_length(c.bytes), c.length);
    // Only the first four bytes count.
    EXPECT_EQ(decode_frame_length(c.bytes + "\x7F"), c.length);
  }
}

TEST(FrameReader, ReadsMessagesUpToTheLimit) {
  const std::string body(kMaxFrameBytes, ' ');
  ScriptedStream input(
      frame_length(kMaxFrameBytes) + body + frame_length(0) + frame_length(2) + "{}", 100000);
  FrameRead first = read_frame(input.reader());
  EXPECT_EQ(first.kind, FrameRead::Kind::kMessage);
  EXPECT_EQ(first.body.size(), kMaxFrameBytes);
  FrameRead empty = read_frame(input.reader());
  EXPECT_EQ(empty.kind, FrameRead::Kind::kMessage);
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(read_frame(input.reader()).body, "{}");
  EXPECT_EQ(read_frame(input.reader()).kind, FrameRead::Kind::kEnd);
}

TEST(FrameReader, TooLargeStopsBeforeTheBody) {
  ScriptedStream input(frame_length(kMaxFrameBytes + 1) + "{}", 3);
  EXPECT_EQ(read_frame(input.reader()).kind, FrameRead::Kind::kTooLarge);
  EXPECT_EQ(input.bytes_read(), 4u);
  ScriptedStream huge(frame_length(0xFFFFFFFF), 3);
  EXPECT_EQ(read_frame(huge.reader()).kind, FrameRead::Kind::kTooLarge);
}

TEST(FrameReader, TruncatedInputIsTheEnd) {
  for (const std::string& data :
       {std::string(), std::string("\x02\x00", 2), frame_length(5) + "{\"a\"", frame_length(2)}) {
    ScriptedStream input(data, 3);
    EXPECT_EQ(read_frame(input.reader()).kind, FrameRead::Kind::kEnd);
  }
  // One byte, then a failing read.
  ScriptedStream failing("\x02", 1, ScriptedStream::AtEnd::kReadFailure);
  EXPECT_EQ(read_frame(failing.reader()).kind, FrameRead::Kind::kEnd);
  EXPECT_EQ(failing.bytes_read(), 1u);
}

}  // namespace
}  // namespace quorvel::wire
