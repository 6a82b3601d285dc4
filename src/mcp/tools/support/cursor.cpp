#include "mcp/tools/support/cursor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>

#include "platform/platform.h"
#include "text/hex.h"

namespace quorvel::mcp {

using wire::CompanionError;
using wire::ErrorCode;

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> kDecodeTable = make_decode_table();

CompanionError invalid_cursor() {
  return CompanionError(ErrorCode::kInvalidCursor, "Invalid pagination cursor");
}

CompanionError stale_cursor() {
  return CompanionError(ErrorCode::kInvalidCursor, "Pagination cursor is stale or invalid");
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += kAlphabet[(group >> 6) & 0x3F];
    out += kAlphabet[group & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t group = byte(i) << 16;
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
  } else if (rest == 2) {
    const std::uint32_t group = (byte(i) << 16) | (byte(i + 1) << 8);
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += kAlphabet[(group >> 6) & 0x3F];
  }
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  // One character carries only six bits, never a whole byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (const char c : text) {
    const std::uint8_t value = kDecodeTable[static_cast<unsigned char>(c)];
    if (value == kNotInAlphabet) return std::nullopt;
    bits = (bits << 6) | value;
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out += static_cast<char>((bits >> bit_count) & 0xFF);
      bits &= (1U << bit_count) - 1;
    }
  }
  // The bits left over after the last whole byte must be zero, so that every byte string has
  // exactly one text.
  if (bits != 0) return std::nullopt;
  return out;
}

std::string fingerprint(const Json& value) {
  const std::string text = json::write_compact(value);
  const platform::Sha256Digest digest =
      platform::sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return text::hex_of_bytes(digest);
}

std::string make_cursor(std::string_view fingerprint, std::uint64_t offset) {
  Json value = Json::object();
  value["fingerprint"] = std::string(fingerprint);
  value["offset"] = offset;
  return base64url_encode(json::write_compact(value));
}

std::optional<Json> read_cursor(std::string_view text) {
  const std::optional<std::string> bytes = base64url_decode(text);
  if (!bytes) return std::nullopt;
  auto value = json::parse(*bytes);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::expected<std::uint64_t, CursorFault> cursor_offset(std::string_view cursor,
                                                        std::string_view fingerprint,
                                                        std::uint64_t end) {
  const std::optional<Json> value = read_cursor(cursor);
  if (!value || !value->is_object()) return std::unexpected(CursorFault::kMalformed);
  const auto stored = value->find("fingerprint");
  if (stored == value->end() || !stored->is_string() ||
      stored->get_ref<const std::string&>() != fingerprint) {
    return std::unexpected(CursorFault::kStale);
  }
  // Only a plain non-negative integer counts: -1, 5.0 and "5" are all stale.
  const auto offset = value->find("offset");
  if (offset == value->end() || !offset->is_number_unsigned()) {
    return std::unexpected(CursorFault::kStale);
  }
  const auto position = offset->get<std::uint64_t>();
  if (position > end) return std::unexpected(CursorFault::kStale);
  return position;
}

Expected<Page> paginate(const std::vector<Json>& items, std::uint64_t limit,
                        const std::optional<std::string>& cursor, const Json& fingerprint_value) {
  const std::string own_fingerprint = fingerprint(fingerprint_value);
  const std::uint64_t size = items.size();

  std::uint64_t start = 0;
  if (cursor && !cursor->empty()) {
    const auto offset = cursor_offset(*cursor, own_fingerprint, size);
    if (!offset) {
      return std::unexpected(offset.error() == CursorFault::kMalformed ? invalid_cursor()
                                                                       : stale_cursor());
    }
    start = *offset;
  }

  const std::uint64_t stop = limit > std::numeric_limits<std::uint64_t>::max() - start
                                 ? std::numeric_limits<std::uint64_t>::max()
                                 : start + limit;
  const std::uint64_t end = std::min(stop, size);

  Page page;
  page.items.assign(items.begin() + static_cast<std::ptrdiff_t>(start),
                    items.begin() + static_cast<std::ptrdiff_t>(end));
  if (stop < size) page.next_cursor = make_cursor(own_fingerprint, end);
  return page;
}

void add_page(Json& result, Page page) {
  Json list = Json::array();
  list.get_ref<Json::array_t&>() = std::move(page.items);
  result["items"] = std::move(list);
  if (page.next_cursor) result["nextCursor"] = std::move(*page.next_cursor);
}

}  // namespace quorvel::mcp
