// Bridge lines: reading across buffers and line ends, the size limit, and the one-write line.
#include "wire/bridge_lines.h"

#include <gtest/gtest.h>

#include "fakes/memory_connection.h"
#include "fakes/scripted_stream.h"
#include "text/white_space.h"

namespace quorvel::wire {
namespace {

bool is_bad(LineRead::Kind kind) {
  return kind == LineRead::Kind::kReadFailure || kind == LineRead::Kind::kNotJson;
}

// The plain reading of a line, to hold read_value against: the whole line checked as UTF-8,
// trimmed, then parsed.
LineRead checked_line(BridgeLineReader& reader, std::size_t max_bytes) {
  LineText line = reader.read_text(max_bytes);
  switch (line.kind) {
    case LineText::Kind::kText:
      break;
    case LineText::Kind::kEnd:
      return {LineRead::Kind::kEnd, nullptr, 0};
    case LineText::Kind::kTooLarge:
      return {LineRead::Kind::kTooLarge, nullptr, line.raw_size};
    case LineText::Kind::kReadFailure:
      return {LineRead::Kind::kReadFailure, nullptr, line.raw_size};
  }
  auto parsed = json::parse(text::trim_white_space_end(line.text));
  if (!parsed) return {LineRead::Kind::kNotJson, nullptr, line.raw_size};
  return {LineRead::Kind::kValue, std::move(*parsed), line.raw_size};
}

TEST(BridgeLines, ReadsLinesAcrossBuffersAndLineEnds) {
  const std::string long_text(3 * kLineBufferBytes + 17, 'x');
  const std::string stream = "{\"a\":1}\r\n[2]\n  \"" + long_text +
                             "\"\xC2\xA0\t\n"
                             "{}{}\n   \n\xC3\x28\n{\"last\":true}";
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, kLineBufferBytes}) {
    SCOPED_TRACE(chunk);
    testing::ScriptedStream input(stream, chunk);
    BridgeLineReader reader(input.reader());

    LineRead a = reader.read_value();
    EXPECT_EQ(a.kind, LineRead::Kind::kValue);
    EXPECT_EQ(a.value, Json({{"a", 1}}));
    EXPECT_EQ(a.raw_size, 9u);
    EXPECT_EQ(reader.read_value().value, Json::array({2}));
    LineRead big = reader.read_value();
    EXPECT_EQ(big.kind, LineRead::Kind::kValue);
    EXPECT_EQ(big.value, long_text);
    EXPECT_EQ(big.raw_size, long_text.size() + 8);
    EXPECT_EQ(reader.read_value().kind, LineRead::Kind::kNotJson);  // two values
    EXPECT_EQ(reader.read_value().kind, LineRead::Kind::kNotJson);  // white space only
    EXPECT_TRUE(is_bad(reader.read_value().kind));                  // not UTF-8
    LineRead last = reader.read_value();
    EXPECT_EQ(last.kind, LineRead::Kind::kValue);
    EXPECT_EQ(last.value, Json({{"last", true}}));
    EXPECT_EQ(reader.read_value().kind, LineRead::Kind::kEnd);
  }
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
    testing::ScriptedStream input(c.line, kLineBufferBytes);
    BridgeLineReader reader(input.reader());
    const LineRead read = reader.read_value(c.limit);
    EXPECT_EQ(read.kind, c.want);
    // Never more than one buffer past the limit is held.
    EXPECT_LE(read.raw_size, c.limit + kLineBufferBytes);
  }
}

TEST(BridgeLines, ABoundedReadSkipsALongLineAndGoesOnWithTheNext) {
  const std::size_t limit = kLineBufferBytes + 5;
  const std::string pad(5 * kLineBufferBytes, 'x');
  struct Case {
    const char* name;
    std::string line;  // followed by "[1]\n" unless it is the last
    LineText::Kind want;
    std::string head;  // the kept first part, for kTooLarge
    bool last = false;
  };
  const std::string head = "{\"id\":\"" + std::string(limit - 7, 'x');
  const Case cases[] = {
      {"past the limit", "{\"id\":\"" + pad + "\"}\n", LineText::Kind::kTooLarge, head},
      {"no line feed before the end", "{\"id\":\"" + pad, LineText::Kind::kTooLarge, head, true},
      // Characters split between reads are whole again; the kept part ends after one.
      {"characters across the reads",
       "[\"" + std::string(limit - 3, 'x') + "\xE4\xB8\xAD" + pad + "\xF0\x9F\x98\x80\"]\n",
       LineText::Kind::kTooLarge, "[\"" + std::string(limit - 3, 'x')},
      {"not UTF-8 far past the limit", "\"" + pad + "\xC3\x28\"\n", LineText::Kind::kReadFailure,
       ""},
      {"a character cut short at the end", "\"" + pad + "\xE4\xB8", LineText::Kind::kReadFailure,
       "", true},
      {"exactly the limit", "\"" + std::string(limit - 3, 'x') + "\"\n", LineText::Kind::kText,
       "\"" + std::string(limit - 3, 'x') + "\"\n"},
  };
  for (const Case& c : cases) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{4093}, kLineBufferBytes}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(chunk);
      testing::ScriptedStream input(c.last ? c.line : c.line + "[1]\n", chunk);
      BridgeLineReader reader(input.reader());
      LineText line = reader.read_text_bounded(limit);
      EXPECT_EQ(line.kind, c.want);
      EXPECT_EQ(line.text, c.head);
      EXPECT_LE(line.text.capacity(), 2 * (limit + kLineBufferBytes));
      if (c.want == LineText::Kind::kReadFailure) continue;
      EXPECT_EQ(line.raw_size, c.line.size());
      if (c.last) {
        EXPECT_EQ(reader.read_text_bounded(limit).kind, LineText::Kind::kEnd);
      } else {
        EXPECT_EQ(reader.read_text_bounded(limit).text, "[1]\n");
      }
    }
  }
}

TEST(BridgeLines, ReadingAValueJudgesEveryLineAsTheCheckedReaderDoes) {
  // read_value leaves UTF-8 to the parser; a line that is not UTF-8 may then show as not JSON,
  // which is the same to its reader. Everything else comes out as the plain reading gives it.
  const std::string pad(kLineBufferBytes, 'x');
  const std::string lines[] = {"{\"a\":\"\xE4\xB8\xAD\"}\n",
                               "{\"a\":1}\xC2\xA0\xE3\x80\x80 \r\n",
                               "[1]\x0B\x0C\t\n",
                               "\"\xC3\x28\"\n",
                               "[1]\xC3\n",
                               "[1] \xE3\x80\n",
                               "\xE3\x80\x80[1]\n",
                               "\xEF\xBB\xBF[1]\n",
                               "[\"\xED\xA0\x80\"]\n",
                               "{}\xF0\x9F\n",
                               "\xFF\n",
                               "[1] \xC2\x85\n",
                               "\n",
                               "",
                               "\"" + pad + "\"\n",
                               "\"" + pad + "\xFF\"\n",
                               "\"\xFF" + pad + "\"\n"};
  for (const std::string& line : lines) {
    for (const std::size_t limit : {SIZE_MAX, pad.size() + 2, pad.size() + 3}) {
      SCOPED_TRACE(line.substr(0, 20));
      SCOPED_TRACE(limit);
      testing::ScriptedStream checked_input(line, kLineBufferBytes);
      testing::ScriptedStream input(line, kLineBufferBytes);
      BridgeLineReader checked_reader(checked_input.reader());
      const LineRead checked = checked_line(checked_reader, limit);
      const LineRead read = BridgeLineReader(input.reader()).read_value(limit);
      if (is_bad(checked.kind)) {
        EXPECT_TRUE(is_bad(read.kind));
      } else {
        EXPECT_EQ(read.kind, checked.kind);
        EXPECT_EQ(read.value, checked.value);
      }
      EXPECT_EQ(read.raw_size, checked.raw_size);
    }
  }
}

TEST(BridgeLines, AFailedReadIsAReadFailureEvenAfterPartOfALine) {
  testing::ScriptedStream input("{\"a\":1}", 3, testing::ScriptedStream::AtEnd::kReadFailure);
  BridgeLineReader reader(input.reader());
  EXPECT_EQ(reader.read_value().kind, LineRead::Kind::kReadFailure);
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
}  // namespace quorvel::wire
