#include "utf16.h"

#include "mcp/tools/support/text_find.h"

namespace quorvel::sandbox {

std::optional<std::size_t> byte_offset(std::string_view text, std::uint64_t units) {
  std::uint64_t seen = 0;
  std::size_t pos = 0;
  while (seen < units && pos < text.size()) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    seen += bytes == 4 ? 2 : 1;
    pos += bytes;
  }
  if (seen != units) return std::nullopt;  // past the end, or inside a surrogate pair
  return pos;
}

std::optional<std::string_view> text_at(std::string_view text, Range range) {
  if (range.from > range.to) return std::nullopt;
  const auto begin = byte_offset(text, range.from);
  if (!begin) return std::nullopt;
  const auto end = byte_offset(text.substr(*begin), range.to - range.from);
  if (!end) return std::nullopt;
  return text.substr(*begin, *end);
}

std::optional<Range> find_units(std::string_view text, std::string_view needle) {
  const std::size_t at = text.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  const std::uint64_t from = mcp::utf16_length(text.substr(0, at));
  return Range{from, from + mcp::utf16_length(needle)};
}

std::optional<Range> map_through(Range range, Range changed, std::uint64_t replacement_units) {
  if (range.to <= changed.from) return range;
  if (range.from >= changed.to) {
    const std::uint64_t removed = changed.to - changed.from;
    return Range{range.from - removed + replacement_units, range.to - removed + replacement_units};
  }
  return std::nullopt;
}

}  // namespace quorvel::sandbox
