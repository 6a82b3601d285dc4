/*
 * Tests the paging of lists and the cursor text that links one page to the next. A cursor is
 * unpadded Base64url over a JSON object with the offset of the next item and a fingerprint, the
 * SHA-256 of a value supplied by the caller. paginate compares that fingerprint with the one of
 * the value it is given now, cuts out a page and adds a new cursor while items remain; add_page
 * writes the page into a result object. The tests start with the encoding and end with refused
 * cursors and the written page.
 */
#include "mcp/tools/support/cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quorvel::mcp {
namespace {

Json parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : Json();
}

// The items differ from each other, {"id":0}, {"id":1} and so on, so a skipped or repeated one
// shows up in a comparison.
std::vector<Json> numbered_items(int count) {
  std::vector<Json> items;
  for (int i = 0; i < count; ++i) items.push_back(Json{{"id", i}});
  return items;
}

// The cursor text for a hand-written JSON payload.
std::string cursor_of(std::string_view payload) {
  // Going around make_cursor lets the tests try payloads that it would not write.
  return base64url_encode(payload);
}

// An unreadable cursor is recorded as a failure and gives 0. at() throws if the member is missing.
std::uint64_t offset_in(const std::string& cursor) {
  const std::optional<Json> value = read_cursor(cursor);
  EXPECT_TRUE(value.has_value());
  return value ? value->at("offset").get<std::uint64_t>() : 0;
}

TEST(Base64Url, EncodesAndDecodesEveryTailLength) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Three bytes become four characters; one byte left over takes two characters and two bytes take
  // three. The bytes of "fo", 01100110 01101111, split into 011001, 100110 and 1111 filled up with
  // two zero bits: 25, 38 and 60, written Zm8. The last row gives its length because a C string
  // would end at the NUL.
  const std::vector<Case> cases = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"fooba", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy"},
      // High bits and NUL; the first group uses both characters that differ from the
      // standard alphabet.
      {std::string("\xff\xfe\xfd\x00\x01\x02\x03", 7), "__79AAECAw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64url_encode(c.bytes), c.text);
    const std::optional<std::string> decoded = base64url_decode(c.text);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(Base64Url, RefusesAnythingButCanonicalUnpaddedText) {
  struct Case {
    const char* name;
    std::string text;
  };
  // A byte string has a single accepted spelling. Zg and Zh both start with the eight bits of "f";
  // Zh is refused because its four spare bits are 0001 instead of zero, and Zm9 because its two
  // spare bits are 01. A single trailing character holds six bits, less than a byte, so no value
  // of it can be accepted.
  const std::vector<Case> cases = {
      {"padding of two", "Zg=="},
      {"padding of one", "Zm8="},
      {"padding in front", "=Zm8"},
      {"padding alone", "===="},
      {"standard plus", "++79AAECAw"},
      {"standard slash", "//79AAECAw"},
      {"lone trailing character", "Zm9vY"},
      {"single character", "Z"},
      // A lone character is refused even when its bits are all zero.
      {"lone zero character", "Zm9vA"},
      {"single zero character", "A"},
      {"trailing bits after one byte", "Zh"},
      {"trailing bits after two bytes", "Zm9"},
      {"non-ASCII", "Zm\xc3\xa9"},
      {"space", "Zm 9v"},
      {"line end", "Zm9v\n"},
      {"NUL", std::string("Zm\0v", 4)},
      {"dot", "Zm9."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(base64url_decode(c.text).has_value());
  }
}

TEST(Fingerprint, HashesCompactTextKeepingMemberOrderAndUtf8) {
  // SHA-256 of the bytes [1,"x",{"b":null,"a":"é"}].
  EXPECT_EQ(fingerprint(parsed(R"([ 1, "x", { "b": null, "a": "\u00e9" } ])")),
            "f184f4251a033727e6bd7cb2898346224280e011a599eac265c1f590c3341c72");
  // The hashed text here is the two characters [].
  EXPECT_EQ(fingerprint(Json::array()),
            "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
}

TEST(Cursor, KnownTextDecodesBackToFingerprintAndOffset) {
  // As long as a SHA-256 digest written in hex.
  const std::string fp(64, 'a');
  const std::string text = make_cursor(fp, 50);
  // A change in member order, spacing or alphabet would change this text.
  EXPECT_EQ(text,
            "eyJmaW5nZXJwcmludCI6ImFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFh"
            "YWFhYWFhYWFhYWFhYWFhYWEiLCJvZmZzZXQiOjUwfQ");
  const std::optional<Json> value = read_cursor(text);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(json::write_compact(*value), R"({"fingerprint":")" + fp + R"(","offset":50})");
  // The type matters, because paginate turns away offsets such as -1 and 5.0.
  EXPECT_TRUE(value->at("offset").is_number_unsigned());
}

TEST(Cursor, ReadsOneJsonValueWithOnlyWhiteSpaceAfterIt) {
  struct Case {
    const char* name;
    std::string text;
    bool readable;
  };
  // Readable means no more than one JSON value: the array passes here but is refused by paginate,
  // which needs an object. Empty text decodes to no bytes, and no bytes are not a JSON value.
  const std::vector<Case> cases = {
      {"white space after", cursor_of("{\"a\":1} \n\t"), true},
      {"array", cursor_of("[1,2]"), true},
      {"content after", cursor_of(R"({"a":1} x)"), false},
      {"two values", cursor_of("{} {}"), false},
      {"not JSON", cursor_of("{"), false},
      {"empty", "", false},
      {"invalid UTF-8 in a string", cursor_of("\"\xff\""), false},
      {"not Base64", "{}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_cursor(c.text).has_value(), c.readable);
  }
}

TEST(Paginate, FollowsCursorsThroughTheWholeList) {
  struct Case {
    int count;
    std::uint64_t limit;
    std::vector<std::size_t> page_sizes;
  };
  // An empty list still gives one page, without items. With 100 items and a limit of 50 the second
  // page is the last; no empty third page follows, because a next cursor is expected just while
  // items remain.
  const std::vector<Case> cases = {
      {0, 50, {0}}, {100, 50, {50, 50}}, {101, 50, {50, 50, 1}}, {3, 1, {1, 1, 1}}, {5, 5, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " items, limit " << c.limit);
    const std::vector<Json> items = numbered_items(c.count);
    // The fingerprinted value joins a stand-alone part, here 7, with the items, so a cursor is
    // tied to both.
    const Json value = Json::array({7, items});
    std::optional<std::string> cursor;
    std::vector<Json> seen;
    for (std::size_t page_index = 0; page_index < c.page_sizes.size(); ++page_index) {
      auto page = paginate(items, c.limit, cursor, value);
      ASSERT_TRUE(page.has_value()) << page.error().message;
      EXPECT_EQ(page->items.size(), c.page_sizes[page_index]);
      seen.insert(seen.end(), page->items.begin(), page->items.end());
      const bool last = page_index + 1 == c.page_sizes.size();
      // The test must stop on a mismatch: without a cursor the next round would start again from
      // the first item.
      ASSERT_EQ(page->next_cursor.has_value(), !last);
      if (!last) {
        // The offset counts from the start of the list, not of the page: for 101 items the cursors
        // hold 50 and then 100.
        EXPECT_EQ(offset_in(*page->next_cursor), seen.size());
        EXPECT_EQ(read_cursor(*page->next_cursor)->at("fingerprint"), fingerprint(value));
      }
      cursor = page->next_cursor;
    }
    EXPECT_EQ(seen, items);
  }
}

TEST(Paginate, EmptyCursorStartsAtTheBeginning) {
  const std::vector<Json> items = numbered_items(3);
  // read_cursor refuses empty text, so paginate has to treat it as "no cursor" before it decodes
  // anything.
  auto page = paginate(items, 2, std::string(), Json::array());
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->items, std::vector<Json>(items.begin(), items.begin() + 2));
  ASSERT_TRUE(page->next_cursor.has_value());
  EXPECT_EQ(offset_in(*page->next_cursor), 2U);
}

TEST(Paginate, CursorAtTheEndGivesAnEmptyLastPage) {
  const std::vector<Json> items = numbered_items(4);
  const Json value = Json::array({items});
  // An offset equal to the list size is still in range and gives an empty page, not an error.
  auto page = paginate(items, 10, make_cursor(fingerprint(value), 4), value);
  ASSERT_TRUE(page.has_value());
  EXPECT_TRUE(page->items.empty());
  EXPECT_FALSE(page->next_cursor.has_value());
}

TEST(Paginate, LimitMayChangeBetweenPages) {
  const std::vector<Json> items = numbered_items(100);
  const Json value = Json::array({"q", items});
  // The limit is not part of the fingerprinted value, so it may differ from page to page. The
  // first page ends at 30, the second covers items 30 to 79, and the third gets the 20 that
  // remain.
  auto first = paginate(items, 30, std::nullopt, value);
  ASSERT_TRUE(first.has_value() && first->next_cursor);
  auto second = paginate(items, 50, first->next_cursor, value);
  ASSERT_TRUE(second.has_value() && second->next_cursor);
  EXPECT_EQ(second->items.front(), items[30]);
  EXPECT_EQ(second->items.back(), items[79]);
  auto third = paginate(items, 1000, second->next_cursor, value);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->items.size(), 20U);
  EXPECT_FALSE(third->next_cursor.has_value());
}

TEST(Paginate, HugeLimitSaturatesInsteadOfWrapping) {
  const std::vector<Json> items = numbered_items(10);
  const Json value = Json::array();
  // Adding the offset 3 to the largest 64-bit value would wrap to 2, an end before the start. The
  // page has to stop at the end of the list instead.
  auto page = paginate(items, std::numeric_limits<std::uint64_t>::max(),
                       make_cursor(fingerprint(value), 3), value);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->items, std::vector<Json>(items.begin() + 3, items.end()));
  EXPECT_FALSE(page->next_cursor.has_value());
}

TEST(Paginate, IgnoresOtherMembersOfTheCursor) {
  const std::vector<Json> items = numbered_items(5);
  const Json value = Json::array({1});
  const std::string fp = fingerprint(value);
  // The members are found by name, so extra ones and another order do no harm.
  const std::string cursor =
      cursor_of(R"({"x":true,"offset":2,"fingerprint":")" + fp + R"(","y":[1]})");
  auto page = paginate(items, 2, cursor, value);
  ASSERT_TRUE(page.has_value()) << page.error().message;
  EXPECT_EQ(page->items, std::vector<Json>(items.begin() + 2, items.begin() + 4));
}

TEST(Paginate, RefusesBadCursors) {
  const std::vector<Json> items = numbered_items(5);
  const Json value = Json::array({3, items});
  const std::string fp = fingerprint(value);
  // The offset goes in as raw JSON text, so spellings such as 5.0, 1e0 or a number beyond 64 bits
  // arrive as written.
  const auto payload = [&](std::string_view offset) {
    return cursor_of(R"({"fingerprint":")" + fp + R"(","offset":)" + std::string(offset) + "}");
  };
  const std::string valid = make_cursor(fp, 1);

  // Our own cursors never hold "-" or "_"; the run of "~" and "?" in this one produces both,
  // so that its standard-alphabet twin can be tried.
  const std::string url_safe =
      cursor_of(R"({"fingerprint":")" + fp + R"(","offset":1,"x":"~~~???"})");
  // The twin stands for the same bits as url_safe, which is shown to work first, so a refusal can
  // be due to the alphabet alone.
  std::string standard = url_safe;
  std::ranges::replace(standard, '-', '+');
  std::ranges::replace(standard, '_', '/');
  ASSERT_NE(standard, url_safe);
  ASSERT_TRUE(paginate(items, 2, url_safe, value).has_value());

  // Fingerprints are compared as text, so the same hex digits in upper case do not match. The
  // assertion below makes sure that the digest has a letter to change.
  std::string upper_fp = fp;
  for (char& ch : upper_fp) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_NE(upper_fp, fp);

  const std::string invalid = "Invalid pagination cursor";
  const std::string stale = "Pagination cursor is stale or invalid";
  struct Case {
    const char* name;
    std::string cursor;
    std::string message;
  };
  // The message tells two groups apart. Text that does not decode to one JSON object is invalid;
  // an object whose offset or fingerprint is absent, of the wrong type, out of range or not
  // matching is stale. The last two rows carry real digests of other values: a list with one item
  // fewer, and 4 in place of 3 ahead of the items.
  const std::vector<Case> cases = {
      {"array", cursor_of("[1,2]"), invalid},
      {"string", cursor_of(R"("x")"), invalid},
      {"null", cursor_of("null"), invalid},
      {"not JSON", cursor_of("{"), invalid},
      {"content after the object", cursor_of(R"({"fingerprint":")" + fp + R"(","offset":1} x)"),
       invalid},
      {"padding appended", valid + "=", invalid},
      {"standard alphabet", standard, invalid},
      {"lone character", "e", invalid},
      {"offset -1", payload("-1"), stale},
      {"offset 5.0", payload("5.0"), stale},
      {"offset with exponent", payload("1e0"), stale},
      {"offset as text", payload(R"("1")"), stale},
      {"offset null", payload("null"), stale},
      {"offset beyond the list", payload("6"), stale},
      {"offset beyond 64 bits", payload("18446744073709551616"), stale},
      {"offset missing", cursor_of(R"({"fingerprint":")" + fp + R"("})"), stale},
      {"fingerprint missing", cursor_of(R"({"offset":1})"), stale},
      {"fingerprint not text", cursor_of(R"({"fingerprint":1,"offset":1})"), stale},
      {"other fingerprint", make_cursor(std::string(64, 'a'), 1), stale},
      {"upper-case fingerprint", make_cursor(upper_fp, 1), stale},
      {"list changed", make_cursor(fingerprint(Json::array({3, numbered_items(4)})), 1), stale},
      {"query changed", make_cursor(fingerprint(Json::array({4, items})), 1), stale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = paginate(items, 2, c.cursor, value);
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().code, wire::ErrorCode::kInvalidCursor);
    EXPECT_EQ(page.error().message, c.message);
    EXPECT_EQ(page.error().details, Json::object());
    EXPECT_FALSE(page.error().fault_domain.has_value());
  }
}

TEST(AddPage, AppendsItemsThenNextCursorAfterTheCallersMembers) {
  Json with_cursor = {{"treeRevision", 3}};
  // The comparison is made on text, so it also fixes the order: the caller's member first, then
  // items, then the cursor.
  add_page(with_cursor, Page{{Json{{"id", "a"}}, Json{{"id", "b"}}}, "CUR"});
  EXPECT_EQ(json::write_compact(with_cursor),
            R"({"treeRevision":3,"items":[{"id":"a"},{"id":"b"}],"nextCursor":"CUR"})");

  Json last = {{"treeRevision", 3}};
  // Without a cursor the nextCursor member is left out, not set to null, while items is written
  // even when empty.
  add_page(last, Page{});
  EXPECT_EQ(json::write_compact(last), R"({"treeRevision":3,"items":[]})");
}

}  // namespace
}  // namespace quorvel::mcp
