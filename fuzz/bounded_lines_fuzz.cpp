// The host's bounded line reader (BridgeLineReader::read_text_bounded) over a stream that a
// broken or hostile local peer may write: every line comes back in order, whole when it fits;
// a longer one is read to its end but only its first bytes are kept, and the next line is read
// as if nothing had happened; the first line that is not UTF-8 ends the reading.
//
// Input: a read size selector, a limit selector (1 to 512 bytes), a padding length selector
// (64 bytes a step) and the padding byte, a head length, then the bytes. The stream is
// head + padding + tail, so that lines many times the limit, split across many reads, cost a
// few bytes of input.
#include <cstdint>
#include <string>
#include <vector>

#include "fakes/scripted_stream.h"
#include "support/check.h"
#include "support/input.h"
#include "text/utf8.h"
#include "wire/bridge_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quorvel::text::is_valid_utf8;
  using quorvel::wire::LineText;
  if (size < 5) return 0;
  const std::size_t chunk = quorvel::fuzz::chunk_size(data[0]);
  const std::size_t limit = 1 + (data[1] | (data[2] & 1) << 8);
  const std::size_t padding = static_cast<std::size_t>(data[2] >> 1) * 64;
  const char pad_byte = static_cast<char>(data[3]);
  const std::string_view rest = quorvel::fuzz::as_text(data + 5, size - 5);
  const std::size_t head = std::min<std::size_t>(data[4], rest.size());

  std::string stream(rest.substr(0, head));
  stream.append(padding, pad_byte);
  stream.append(rest.substr(head));
  quorvel::testing::ScriptedStream input({{std::string(rest.substr(0, head))},
                                          {{}, padding, pad_byte},
                                          {std::string(rest.substr(head))}},
                                         chunk);
  quorvel::wire::BridgeLineReader reader(input.reader());

  std::string_view left = stream;
  while (!left.empty()) {
    const std::size_t end = left.find('\n');
    const std::string_view line =
        left.substr(0, end == std::string_view::npos ? left.size() : end + 1);
    left.remove_prefix(line.size());
    const bool valid = is_valid_utf8(line);
    const std::size_t read_before = input.bytes_read();
    const LineText got = reader.read_text_bounded(limit);
    if (got.kind == LineText::Kind::kReadFailure) {
      // Only for a line that is not UTF-8; reading stops there.
      FUZZ_CHECK(!valid);
      return 0;
    }
    FUZZ_CHECK(valid);
    FUZZ_CHECK(got.raw_size == line.size());
    if (got.kind == LineText::Kind::kText) {
      // Whole: a line that fits, or one that ended in the read that took it past the limit.
      FUZZ_CHECK(got.text == line);
      FUZZ_CHECK(line.size() <= limit + chunk);
    } else {
      FUZZ_CHECK(got.kind == LineText::Kind::kTooLarge);
      FUZZ_CHECK(line.size() > limit);
      // The first bytes, cut after a whole character, and nothing held beyond them.
      FUZZ_CHECK(got.text.size() <= limit && got.text.size() + 4 > limit);
      FUZZ_CHECK(line.starts_with(got.text));
      FUZZ_CHECK(is_valid_utf8(got.text));
      FUZZ_CHECK(got.text.capacity() <= 2 * (limit + chunk) + 16);
    }
    // Never read more than one buffer beyond the line (the reader's read-ahead).
    FUZZ_CHECK(input.bytes_read() - read_before <= line.size() + chunk);
  }
  FUZZ_CHECK(reader.read_text_bounded(limit).kind == LineText::Kind::kEnd);
  return 0;
}
