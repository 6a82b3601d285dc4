// The cursor decoder and the pager: strict Base64url is canonical (one text per byte string),
// and a page is a contiguous run of the list whose next cursor leads exactly to the rest.
//
// Input: item count, limit selector, mode, then the cursor. In mode 1 the rest is the JSON
// inside the cursor, with "$FP" standing for the list's real fingerprint, so that the fuzzer
// can reach the offset checks without forging a SHA-256.
#include <cstdint>
#include <limits>
#include <string>

#include "mcp/tools/support/cursor.h"
#include "support/check.h"
#include "support/input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  using namespace quorvel::mcp;
  if (size < 3) return 0;
  const std::size_t count = data[0] % 64;
  const std::uint64_t limit =
      data[1] == 0 ? std::numeric_limits<std::uint64_t>::max() : data[1] % 16;
  const bool forge = (data[2] & 1) != 0;
  const std::string_view rest = fuzz::as_text(data + 3, size - 3);

  // Base64url both ways.
  if (const auto decoded = base64url_decode(rest)) {
    FUZZ_CHECK(base64url_encode(*decoded) == rest);
  }
  const auto round = base64url_decode(base64url_encode(rest));
  FUZZ_CHECK(round.has_value() && *round == rest);
  (void)read_cursor(rest);

  std::vector<Json> items;
  for (std::size_t i = 0; i < count; ++i) items.emplace_back(i);
  const Json fingerprint_value = Json::array({"fuzz", count});
  std::string cursor(rest);
  if (forge) {
    const std::string own = fingerprint(fingerprint_value);
    for (std::size_t at; (at = cursor.find("$FP")) != std::string::npos;)
      cursor.replace(at, 3, own);
    cursor = base64url_encode(cursor);
  }

  const auto page = paginate(items, limit, cursor, fingerprint_value);
  if (!page) {
    FUZZ_CHECK(page.error().code == quorvel::wire::ErrorCode::kInvalidCursor);
    FUZZ_CHECK(!cursor.empty());
    return 0;
  }
  FUZZ_CHECK(page->items.size() <= limit);
  const std::uint64_t start = page->items.empty() ? 0 : page->items.front().get<std::uint64_t>();
  for (std::size_t k = 0; k < page->items.size(); ++k) {
    FUZZ_CHECK(page->items[k].get<std::uint64_t>() == start + k);
  }
  const std::uint64_t end = start + page->items.size();
  if (cursor.empty()) FUZZ_CHECK(start == 0);
  // A next cursor exactly when the page stopped short of the end of the list.
  if (!page->items.empty()) FUZZ_CHECK(page->next_cursor.has_value() == (end < count));
  if (page->next_cursor) {
    const auto next = paginate(items, limit, *page->next_cursor, fingerprint_value);
    FUZZ_CHECK(next.has_value());
    if (!next->items.empty()) FUZZ_CHECK(next->items.front().get<std::uint64_t>() == end);
    // The cursor belongs to this list: another list refuses it.
    const auto other = paginate(items, limit, *page->next_cursor, Json::array({"other"}));
    FUZZ_CHECK(!other.has_value() &&
               other.error().code == quorvel::wire::ErrorCode::kInvalidCursor);
  }
  return 0;
}
