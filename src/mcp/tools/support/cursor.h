// Pagination cursors: the position of the next page, carried by the agent between calls
// together with a fingerprint of the query (and of the whole list) that produced it, so that
// a cursor is refused once the list or the query has changed.
//
// Cursor text: unpadded URL-safe Base64 of {"fingerprint":"<64 hex>","offset":<n>}.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "wire/errors.h"

namespace quorvel::mcp {

// Unpadded URL-safe Base64 (RFC 4648 section 5).
[[nodiscard]] std::string base64url_encode(std::string_view bytes);
// Strict: a "=", a character outside the alphabet, a lone trailing character or non-zero
// trailing bits fail.
[[nodiscard]] std::optional<std::string> base64url_decode(std::string_view text);

// Lower-case hex SHA-256 of the compact JSON text of `value`.
[[nodiscard]] std::string fingerprint(const Json& value);

[[nodiscard]] std::string make_cursor(std::string_view fingerprint, std::uint64_t offset);
// The JSON value a cursor text carries; nullopt when it is not Base64 of the right kind or
// not one JSON value.
[[nodiscard]] std::optional<Json> read_cursor(std::string_view text);

// Why a cursor was refused; each caller words it its own way.
enum class CursorFault : std::uint8_t {
  kMalformed,  // not the Base64 text of one JSON object
  kStale,      // its fingerprint is not the caller's, or its offset is no integer up to the end
};

// The offset carried by a cursor that was made for `fingerprint`; at most `end`.
[[nodiscard]] std::expected<std::uint64_t, CursorFault> cursor_offset(std::string_view cursor,
                                                                      std::string_view fingerprint,
                                                                      std::uint64_t end);

struct Page {
  std::vector<Json> items;
  std::optional<std::string> next_cursor;
};

// One page of `items` from the cursor's offset (0 without a cursor or with an empty one).
// Errors: INVALID_CURSOR "Invalid pagination cursor" for a cursor that is not Base64 JSON of
// an object; "Pagination cursor is stale or invalid" when its fingerprint is not the one of
// `fingerprint_value` or its offset is not an integer within the list.
[[nodiscard]] Expected<Page> paginate(const std::vector<Json>& items, std::uint64_t limit,
                                      const std::optional<std::string>& cursor,
                                      const Json& fingerprint_value);

// Appends "items" and, when there is one, "nextCursor" to `result`.
void add_page(Json& result, Page page);

}  // namespace quorvel::mcp
