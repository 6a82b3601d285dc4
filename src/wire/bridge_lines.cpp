#include "wire/bridge_lines.h"

#include <cstring>

#include "text/utf8.h"
#include "text/white_space.h"

namespace quorvel::wire {
namespace {

// What a line that ended without text reads as.
LineRead without_text(const LineText& line) {
  switch (line.kind) {
    case LineText::Kind::kEnd:
      return {LineRead::Kind::kEnd, nullptr, 0};
    case LineText::Kind::kTooLarge:
      return {LineRead::Kind::kTooLarge, nullptr, line.raw_size};
    case LineText::Kind::kReadFailure:
    case LineText::Kind::kText:
      break;
  }
  return {LineRead::Kind::kReadFailure, nullptr, line.raw_size};
}

// The length of the part of `bytes` that ends after a whole character: a sequence cut short at
// the end (at most three bytes) is left out.
std::size_t whole_characters(std::string_view bytes) {
  std::size_t whole = bytes.size();
  for (std::size_t back = 0; back < 3 && back < whole; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[whole - 1 - back]);
    if ((byte & 0xC0) != 0x80) {
      if (byte >= 0xC0) whole -= back + 1;
      break;
    }
  }
  return whole;
}

}  // namespace

LineRead BridgeLineReader::read_value(std::size_t max_bytes) {
  LineText line = read_text(max_bytes, false);
  if (line.kind != LineText::Kind::kText) return without_text(line);
  // A line that ended just past the limit is judged as the checked reader judges it.
  if (line.raw_size > max_bytes && !text::is_valid_utf8(line.text)) {
    return {LineRead::Kind::kReadFailure, nullptr, line.raw_size};
  }
  // The white space a line ends with is ASCII (the line feed, at least) but for a rare other
  // Unicode space, which needs the whole line checked before it can be read backwards.
  std::string_view text = line.text;
  while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r'))) {
    text.remove_suffix(1);
  }
  if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0x80) {
    if (!text::is_valid_utf8(text)) return {LineRead::Kind::kReadFailure, nullptr, line.raw_size};
    text = text::trim_white_space_end(text);
  }
  auto parsed = json::parse(text);
  if (!parsed) return {LineRead::Kind::kNotJson, nullptr, line.raw_size};
  return {LineRead::Kind::kValue, std::move(*parsed), line.raw_size};
}

std::optional<std::string_view> BridgeLineReader::next_piece() {
  if (begin_ == end_) {
    const auto got = read_(buffer_);
    if (!got) return std::nullopt;
    if (*got == 0) return std::string_view();
    begin_ = 0;
    end_ = *got;
  }
  const char* start = buffer_.data() + begin_;
  const std::size_t available = end_ - begin_;
  const void* newline = std::memchr(start, '\n', available);
  const std::size_t take =
      newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1 : available;
  begin_ += take;
  return std::string_view(start, take);
}

LineText BridgeLineReader::read_text(std::size_t max_bytes, bool check_utf8) {
  std::string line;
  bool complete = false;
  while (!complete) {
    if (line.size() > max_bytes) {
      // Judge what was read, up to its last whole character; give it back to read_text_bounded.
      const bool valid =
          text::is_valid_utf8(std::string_view(line).substr(0, whole_characters(line)));
      const std::size_t size = line.size();
      return {valid ? LineText::Kind::kTooLarge : LineText::Kind::kReadFailure, std::move(line),
              size};
    }
    const auto piece = next_piece();
    if (!piece) return {LineText::Kind::kReadFailure, {}, line.size()};
    if (piece->empty()) break;
    line.append(*piece);
    complete = piece->back() == '\n';
  }
  if (line.empty()) return {LineText::Kind::kEnd, {}, 0};
  if (check_utf8 && !text::is_valid_utf8(line)) {
    return {LineText::Kind::kReadFailure, {}, line.size()};
  }
  const std::size_t size = line.size();
  return {LineText::Kind::kText, std::move(line), size};
}

LineText BridgeLineReader::read_text_bounded(std::size_t max_bytes) {
  LineText line = read_text(max_bytes);
  if (line.kind != LineText::Kind::kTooLarge) return line;
  // What was read is valid up to its last whole character; the rest, a character cut short,
  // is checked with the bytes that follow it.
  const std::size_t whole = whole_characters(line.text);
  std::string pending = line.text.substr(whole);
  line.text.resize(whole_characters(std::string_view(line.text).substr(0, max_bytes)));
  line.text.shrink_to_fit();
  // Past the limit, so its line feed is still to come: read on, a buffer at a time.
  bool complete = false;
  std::string joined;
  while (!complete) {
    const auto piece = next_piece();
    if (!piece) return {LineText::Kind::kReadFailure, {}, line.raw_size};
    if (piece->empty()) break;
    joined.assign(pending);
    joined.append(*piece);
    line.raw_size += piece->size();
    complete = piece->back() == '\n';
    const std::size_t checked = complete ? joined.size() : whole_characters(joined);
    if (!text::is_valid_utf8(std::string_view(joined).substr(0, checked))) {
      return {LineText::Kind::kReadFailure, {}, line.raw_size};
    }
    pending.assign(joined, checked);
  }
  if (!pending.empty() && !text::is_valid_utf8(pending)) {
    return {LineText::Kind::kReadFailure, {}, line.raw_size};
  }
  return line;
}

bool write_bridge_line(platform::Connection& connection, const Json& value) {
  std::string line;
  json::append_compact(line, value);
  line += '\n';
  return connection.write_all(line).has_value();
}

}  // namespace quorvel::wire
