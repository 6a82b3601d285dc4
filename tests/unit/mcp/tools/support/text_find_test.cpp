/*
 * Tests literal search and range reading over UTF-8 text whose offsets are given in UTF-16 units.
 * A four-byte character counts as two units, so an offset can fall inside a surrogate pair: a
 * range read then fails, a search started there finds nothing, and a context window grows to take
 * in the whole pair. find_text returns its matches as JSON items, with page_full and end_offset
 * for going on to the next page. Tables cover the rules one by one, and two random tests with
 * fixed seeds compare the results with slow models written out here.
 */
#include "mcp/tools/support/text_find.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "text/unicode.h"
#include "text/utf8.h"

namespace quorvel::mcp {
namespace {

// U+1F600, two UTF-16 units.
constexpr std::string_view kGrin = "\xF0\x9F\x98\x80";
// Three bytes in UTF-8, yet it folds to the one-byte k, so a match that ignores case can be longer
// in bytes than its query.
constexpr std::string_view kKelvin = "\xE2\x84\xAA";  // U+212A

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

using Span = std::tuple<std::uint64_t, std::uint64_t, std::string>;  // from, to, text

// Leaves out the context members, which have their own tests, so that the match tables stay short.
std::vector<Span> spans(const FindResult& result) {
  std::vector<Span> out;
  for (const Json& item : result.items) {
    out.emplace_back(item["from"].get<std::uint64_t>(), item["to"].get<std::uint64_t>(),
                     item["text"].get<std::string>());
  }
  return out;
}

// The texts searched through this helper have far fewer than 100000 matches, so the page limit
// plays no part.
std::vector<Span> find_all(std::string_view content, std::string_view query, bool case_sensitive) {
  return spans(find_text(content, query, case_sensitive, 100000, 0));
}

TEST(Utf16Length, CountsUnitsPerByte) {
  struct Case {
    std::string_view text;
    std::uint64_t units;
  };
  // Case holds views, so the joined text needs a variable that outlives the table.
  const std::string mixed = cat({"a", kGrin, "b"});
  // Characters of one to three bytes count as one unit and those of four bytes as two. The last
  // row has 8 letters, one such pair and 3 letters: 8 + 2 + 3 = 13 units in 15 bytes.
  const Case kCases[] = {
      {"", 0},
      {"plain ascii", 11},
      {"\xC3\xA9", 1},      // é
      {"\xE4\xB8\xAD", 1},  // 中
      {kGrin, 2},
      {mixed, 4},
      {"\xD0\x9F\xD1\x80\xD0\xB8", 3},  // При
      {"abcdefgh\xF0\x90\x90\x80xyz", 13},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utf16_length(c.text), c.units);
  }
}

TEST(ReadRange, ReturnsWholeCharactersOrFailsAsInvalid) {
  // Here a is at 0, the pair covers 1 and 2, and b is at 3, so the length is 4 and offset 2 splits
  // the pair.
  const std::string content = cat({"a", kGrin, "b"});
  struct Case {
    std::uint64_t from, to;
    std::optional<std::string_view> text;  // nothing: INVALID_RANGE
  };
  // An empty range is valid at 0 and at the end, 4, but {2, 2} fails although it holds nothing,
  // because both ends must lie on character boundaries.
  const Case kCases[] = {
      {0, 1, "a"},          {1, 3, kGrin},        {3, 4, "b"},          {0, 4, content},
      {0, 0, ""},           {4, 4, ""},           {0, 2, std::nullopt},  // ends inside the pair
      {2, 4, std::nullopt}, {2, 2, std::nullopt}, {0, 5, std::nullopt}, {5, 5, std::nullopt},
      {3, 1, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
    const auto range = read_range(content, c.from, c.to);
    if (c.text) {
      ASSERT_TRUE(range.has_value());
      EXPECT_EQ(*range, *c.text);
    } else {
      ASSERT_FALSE(range.has_value());
      EXPECT_EQ(range.error().code, wire::ErrorCode::kInvalidRange);
      EXPECT_EQ(range.error().message, "Invalid UTF-16 range");
      EXPECT_FALSE(range.error().fault_domain.has_value());
      EXPECT_EQ(range.error().details, Json::object());
    }
  }
}

TEST(ReadRange, LimitsTheLengthAfterCheckingTheBounds) {
  // A pair in front, so the units and bytes differ.
  const std::string content = cat({kGrin, repeat("x", 200000)});
  struct Case {
    std::uint64_t from, to;
    std::optional<wire::ErrorCode> code;  // none: the range is returned
    std::string text = {};
  };
  // The limit is inclusive: {2, 100002} has 100000 units and passes, {2, 100003} has one more and
  // fails. The last three rows break both rules and must report the bad range. Measuring the
  // length first would go wrong for {150000, 10}, where the unsigned difference 10 - 150000 wraps
  // to a huge number.
  const Case kCases[] = {
      {2, 100002, std::nullopt, repeat("x", 100000)},
      {0, 100000, std::nullopt, cat({kGrin, repeat("x", 99998)})},
      {2, 100003, wire::ErrorCode::kLimitExceeded},
      {0, 200002, wire::ErrorCode::kLimitExceeded},
      {150000, 10, wire::ErrorCode::kInvalidRange},  // reversed and long
      {1, 150000, wire::ErrorCode::kInvalidRange},   // splits the pair and long
      {2, 200003, wire::ErrorCode::kInvalidRange},   // past the end and long
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
    const auto range = read_range(content, c.from, c.to);
    if (!c.code) {
      ASSERT_TRUE(range.has_value());
      EXPECT_EQ(*range, c.text);
    } else {
      ASSERT_FALSE(range.has_value());
      EXPECT_EQ(range.error().code, *c.code);
      EXPECT_EQ(range.error().message, c.code == wire::ErrorCode::kLimitExceeded
                                           ? "Range exceeds 100000 UTF-16 code units"
                                           : "Invalid UTF-16 range");
    }
  }
}

TEST(FindText, MatchesLiterallyLeftmostAndWithoutOverlap) {
  struct Case {
    std::string_view name;
    std::string content, query;
    bool case_sensitive;
    std::vector<Span> want;
  };
  // Without case sensitivity, characters are compared one to one after simple case folding. So ß
  // matches ẞ but not ss, the three sigmas match each other, and İ and ı do not match i. The
  // reported text is cut from the content, not from the query. Offsets count units of the content:
  // in the row with longer bytes, the first word and its blank take 7, the pair 2 and another
  // blank 1, so KELVIN starts at 10. After a match the search goes on at its end, so "aa" is found
  // in "aaaaa" at 0 and 2, not at 1 or 3.
  const Case kCases[] = {
      {"dot is literal", "axb a.b", "a.b", true, {{4, 7, "a.b"}}},
      {"parentheses are literal", "x (x)", "(x)", true, {{2, 5, "(x)"}}},
      {"every escaped character",
       "#$&()*+-.?[\\]^{|}~ and #$&()*+-.?[\\]^{|}~",
       "#$&()*+-.?[\\]^{|}~",
       false,
       {{0, 18, "#$&()*+-.?[\\]^{|}~"}, {23, 41, "#$&()*+-.?[\\]^{|}~"}}},
      {"case-sensitive", "Foo foo FOO", "Foo", true, {{0, 3, "Foo"}}},
      {"case-insensitive keeps the content's case",
       "Foo foo FOO",
       "Foo",
       false,
       {{0, 3, "Foo"}, {4, 7, "foo"}, {8, 11, "FOO"}}},
      {"no overlap", "aaaa", "aa", true, {{0, 2, "aa"}, {2, 4, "aa"}}},
      {"no overlap, odd length", "aaaaa", "aa", false, {{0, 2, "aa"}, {2, 4, "aa"}}},
      {"after a pair", cat({"x", kGrin, "y"}), "y", true, {{3, 4, "y"}}},
      {"a pair",
       cat({"x", kGrin, "y", kGrin}),
       std::string(kGrin),
       true,
       {{1, 3, std::string(kGrin)}, {4, 6, std::string(kGrin)}}},
      {"partial match before the match", "aaab", "aab", true, {{1, 4, "aab"}}},
      {"repeated prefix", "abababab", "abab", false, {{0, 4, "abab"}, {4, 8, "abab"}}},
      {"query longer than content", "ab", "abc", true, {}},
      {"query at the very end", "xxab", "ab", false, {{2, 4, "ab"}}},
      {"Cyrillic, case-sensitive", "Привет привет", "привет", true, {{7, 13, "привет"}}},
      {"Cyrillic, case-insensitive",
       "Привет привет",
       "ПРИВЕТ",
       false,
       {{0, 6, "Привет"}, {7, 13, "привет"}}},
      {"Kelvin sign matches k",
       cat({"K k ", kKelvin}),
       "k",
       false,
       {{0, 1, "K"}, {2, 3, "k"}, {4, 5, std::string(kKelvin)}}},
      {"k matches the Kelvin sign", "Kk", std::string(kKelvin), false, {{0, 1, "K"}, {1, 2, "k"}}},
      {"Kelvin sign, case-sensitive",
       cat({"K k ", kKelvin}),
       std::string(kKelvin),
       true,
       {{4, 5, std::string(kKelvin)}}},
      {"longer bytes than the query",
       cat({kKelvin, "elvin ", kGrin, " KELVIN"}),
       "KELVIN",
       false,
       {{0, 6, cat({kKelvin, "elvin"})}, {10, 16, "KELVIN"}}},
      {"sigmas", "ς σ Σ", "σ", false, {{0, 1, "ς"}, {2, 3, "σ"}, {4, 5, "Σ"}}},
      {"final sigma as query", "ΣΟΦΟΣ σοφος", "σοφοσ", false, {{0, 5, "ΣΟΦΟΣ"}, {6, 11, "σοφος"}}},
      {"long s", "ſ s S", "S", false, {{0, 1, "ſ"}, {2, 3, "s"}, {4, 5, "S"}}},
      {"capital sharp s", "ß ẞ ss", "ẞ", false, {{0, 1, "ß"}, {2, 3, "ẞ"}}},
      {"no full folding", "strasse straße", "straße", false, {{8, 14, "straße"}}},
      {"dotted capital I stays apart", "i I İ ı", "i", false, {{0, 1, "i"}, {2, 3, "I"}}},
      {"Deseret",
       "\U00010400x\U00010428",
       "\U00010428",
       false,
       {{0, 2, "\U00010400"}, {3, 5, "\U00010428"}}},
      {"Deseret, case-sensitive",
       "\U00010400x\U00010428",
       "\U00010428",
       true,
       {{3, 5, "\U00010428"}}},
      {"CJK and emoji", cat({"中文", kGrin, "中文"}), "文", false, {{1, 2, "文"}, {5, 6, "文"}}},
      {"no match", "hello", "x", false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_all(c.content, c.query, c.case_sensitive), c.want);
  }
}

TEST(FindText, ItemsHoldTheMembersInOrderWithUnsignedNumbers) {
  // x is at 0, the pair at 1 and 2, and y at 3. The text is shorter than the context window, so
  // the context is the whole of it.
  const FindResult result = find_text(cat({"x", kGrin, "y"}), "y", true, 50, 0);
  ASSERT_EQ(result.items.size(), 1u);
  EXPECT_EQ(json::write_compact(result.items[0]),
            cat({R"({"from":3,"to":4,"text":"y","contextFrom":0,"contextTo":4,"context":"x)", kGrin,
                 R"(y"})"}));
  // A signed and an unsigned number are written alike, so the text comparison above cannot tell
  // them apart.
  for (const char* member : {"from", "to", "contextFrom", "contextTo"}) {
    EXPECT_TRUE(result.items[0][member].is_number_unsigned()) << member;
  }
  EXPECT_FALSE(result.page_full);
}

TEST(FindText, BoundsTheContextWithoutSplittingPairs) {
  struct Case {
    std::string_view name;
    std::string content;
    std::uint64_t context_from, context_to;
    std::string context;
  };
  const std::string a80 = repeat("a", 80);
  const std::string b80 = repeat("b", 80);
  // The window reaches 80 units to both sides of the match. In the first row X is at 82, so it
  // runs from 2 to 83 + 80 = 163. An end that falls inside a pair moves outward: after a pair and
  // 79 letters X is at 81, 81 - 80 = 1 splits the pair, and the start becomes 0. On the other side
  // X ends at 1, 81 falls inside the pair at 80 to 82, and the end becomes 82. A side can thus
  // have 81 units, but does not begin or end with half a character.
  const Case kCases[] = {
      {"80 units on both sides", cat({"aa", a80, "X", b80, "bb"}), 2, 163, cat({a80, "X", b80})},
      {"near the start", cat({repeat("a", 10), "X", b80, "b"}), 0, 91,
       cat({repeat("a", 10), "X", b80})},
      {"near the end", cat({"a", a80, "X", repeat("b", 30)}), 1, 112,
       cat({a80, "X", repeat("b", 30)})},
      {"whole content", "X", 0, 1, "X"},
      {"a pair split at the start moves back", cat({kGrin, repeat("a", 79), "X"}), 0, 82,
       cat({kGrin, repeat("a", 79), "X"})},
      {"a pair ending at the start stays out", cat({"a", kGrin, a80, "X"}), 3, 84, cat({a80, "X"})},
      {"a pair starting at the start is in", cat({"a", kGrin, repeat("a", 78), "X"}), 1, 82,
       cat({kGrin, repeat("a", 78), "X"})},
      {"a pair split at the end moves on", cat({"X", repeat("b", 79), kGrin, "c"}), 0, 82,
       cat({"X", repeat("b", 79), kGrin})},
      {"a pair ending at the end is in", cat({"X", repeat("b", 78), kGrin, "c"}), 0, 81,
       cat({"X", repeat("b", 78), kGrin})},
      {"pairs on both sides", cat({repeat(kGrin, 50), "X", repeat(kGrin, 50)}), 20, 181,
       cat({repeat(kGrin, 40), "X", repeat(kGrin, 40)})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const FindResult result = find_text(c.content, "X", true, 50, 0);
    ASSERT_EQ(result.items.size(), 1u);
    const Json& item = result.items[0];
    EXPECT_EQ(item["contextFrom"].get<std::uint64_t>(), c.context_from);
    EXPECT_EQ(item["contextTo"].get<std::uint64_t>(), c.context_to);
    EXPECT_EQ(item["context"].get<std::string>(), c.context);
    // The context is exactly the range its offsets name.
    const auto range = read_range(c.content, c.context_from, c.context_to);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(*range, c.context);
  }
}

TEST(FindText, StopsAtTheLimitAndContinuesFromTheEndOffset) {
  const std::string content = cat({"ab ", kGrin, " ab ab"});  // matches at 0, 6 and 9
  FindResult first = find_text(content, "ab", true, 2, 0);
  EXPECT_EQ(spans(first), (std::vector<Span>{{0, 2, "ab"}, {6, 8, "ab"}}));
  EXPECT_TRUE(first.page_full);
  // The end of the last match, not its start. Passed back as the start offset, it goes on right
  // behind that match, so nothing is repeated or skipped.
  EXPECT_EQ(first.end_offset, 8u);

  FindResult second = find_text(content, "ab", true, 2, first.end_offset);
  EXPECT_EQ(spans(second), (std::vector<Span>{{9, 11, "ab"}}));
  EXPECT_FALSE(second.page_full);

  // A full page with the last match says so; the next one is empty.
  FindResult exact = find_text(content, "AB", false, 3, 0);
  EXPECT_EQ(exact.items.size(), 3u);
  EXPECT_TRUE(exact.page_full);
  EXPECT_EQ(exact.end_offset, 11u);
  FindResult after = find_text(content, "AB", false, 3, exact.end_offset);
  EXPECT_TRUE(after.items.empty());
  EXPECT_FALSE(after.page_full);
}

TEST(FindText, StartOffsetInsideAPairOrPastTheEndFindsNothing) {
  const std::string content = cat({"y", kGrin, "yy"});  // length 5
  struct Case {
    std::uint64_t start;
    std::vector<Span> want;
  };
  // The characters are y at 0, the pair at 1 and 2, and y at 3 and 4. A start of 2 is not moved to
  // the next character: it finds nothing although two matches lie behind it. Starts at the end or
  // beyond it, up to the largest 64-bit value, also give an empty result, not an error.
  const Case kCases[] = {
      {0, {{0, 1, "y"}, {3, 4, "y"}, {4, 5, "y"}}},
      {1, {{3, 4, "y"}, {4, 5, "y"}}},
      {2, {}},  // inside the pair
      {3, {{3, 4, "y"}, {4, 5, "y"}}},
      {4, {{4, 5, "y"}}},
      {5, {}},
      {6, {}},
      {UINT64_MAX, {}},
  };
  for (bool case_sensitive : {true, false}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message()
                   << "start " << c.start << ", case-sensitive " << case_sensitive);
      const FindResult result = find_text(content, "y", case_sensitive, 50, c.start);
      EXPECT_EQ(spans(result), c.want);
      EXPECT_FALSE(result.page_full);
    }
  }
  // A start between two matches of an overlapping run picks up where it stands.
  EXPECT_EQ(spans(find_text("aaaa", "aa", true, 50, 1)), (std::vector<Span>{{1, 3, "aa"}}));
}

// A direct reading of the rules, to compare the matchers with: at every character, try the
// whole query; after a match, go on from its end.
std::vector<Span> reference_find(std::string_view content, std::string_view query,
                                 bool case_sensitive) {
  // Keeps the position of a character twice: in bytes to cut out the text, and in UTF-16 units to
  // report offsets.
  struct Char {
    char32_t c;
    std::size_t byte;
    std::uint64_t unit;
  };
  const auto decode = [](std::string_view s) {
    std::vector<Char> chars;
    std::uint64_t unit = 0;
    for (std::size_t pos = 0; pos < s.size();) {
      // decode_utf8 moves pos on past the character, so the start is saved first; this is also why
      // the loop has no step of its own.
      const std::size_t byte = pos;
      const char32_t c = text::decode_utf8(s, pos);
      chars.push_back({c, byte, unit});
      unit += c >= 0x10000 ? 2 : 1;
    }
    // A closing entry for the end of the text, so that t[i + m] exists even when a match ends
    // there. n and m below leave it out of the count.
    chars.push_back({0, s.size(), unit});
    return chars;
  };
  const auto same = [&](char32_t x, char32_t y) {
    return case_sensitive ? x == y : text::simple_case_fold(x) == text::simple_case_fold(y);
  };
  const std::vector<Char> t = decode(content);
  const std::vector<Char> q = decode(query);
  const std::size_t n = t.size() - 1;
  const std::size_t m = q.size() - 1;
  std::vector<Span> out;
  // The condition is written as a sum because n - m would wrap for a query longer than the text.
  // Restarting the comparison at each position is slow but easy to check by eye, and the texts
  // compared here have 60 characters.
  for (std::size_t i = 0; i + m <= n;) {
    std::size_t k = 0;
    while (k < m && same(t[i + k].c, q[k].c)) ++k;
    if (k < m) {
      ++i;
      continue;
    }
    out.emplace_back(t[i].unit, t[i + m].unit,
                     std::string(content.substr(t[i].byte, t[i + m].byte - t[i].byte)));
    // An empty query would move on by 0 and loop forever, so callers must pass at least one
    // character.
    i += m;
  }
  return out;
}

TEST(FindText, AgreesWithADirectSearchOnRandomText) {
  // A small alphabet with case variants of different byte lengths makes partial matches,
  // overlaps and fold-equal characters frequent.
  const std::vector<std::string> alphabet = {"a", "A", "b", "k", "K", std::string(kKelvin),
                                             "s", "ſ", "σ", "ς", "Σ", std::string(kGrin)};
  // The fixed seed gives the same texts on repeated runs with the same library, so a failure can
  // be reproduced.
  std::mt19937 random(20240611);
  const auto random_text = [&](std::size_t length) {
    std::string out;
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    // Mostly the first few letters, so that long queries still match somewhere.
    std::uniform_int_distribution<int> coin(0, 3);
    for (std::size_t i = 0; i < length; ++i) {
      // One draw in four may take any of the 12 entries. The others take a, A or b, because the
      // remainder by 3 picks among the first three, with equal chances since 12 is a multiple of
      // 3.
      out += coin(random) == 0 ? alphabet[pick(random)] : alphabet[pick(random) % 3];
    }
    return out;
  };
  // Starts at 1 because reference_find does not work for an empty query.
  std::uniform_int_distribution<std::size_t> query_length(1, 6);
  for (int round = 0; round < 2000; ++round) {
    const std::string content = random_text(60);
    const std::string query = random_text(query_length(random));
    for (bool case_sensitive : {true, false}) {
      SCOPED_TRACE(testing::Message() << "content " << content << ", query " << query
                                      << ", case-sensitive " << case_sensitive);
      // Stops at the first difference; otherwise one fault could be reported in up to 4000
      // comparisons.
      ASSERT_EQ(find_all(content, query, case_sensitive),
                reference_find(content, query, case_sensitive));
    }
  }
}

TEST(FindText, ContextsAndRangesFollowTheirDefinitionsOnRandomText) {
  // Characters of every UTF-8 length, with pairs frequent, so that the context limits and the
  // range ends fall on every kind of boundary.
  const std::vector<std::string_view> alphabet = {
      "a", "b", " ", "\xC3\xA9", "\xE4\xB8\xAD", kGrin, kGrin, "\U00010428", "X"};
  std::mt19937 random(99);
  // kGrin is listed twice, so with U+10428 three of the nine entries are pairs.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  // A length of 0 is included, so empty content can come up too.
  std::uniform_int_distribution<std::size_t> length(0, 400);
  for (int round = 0; round < 300; ++round) {
    std::string content;
    std::vector<std::uint64_t> boundaries = {0};  // UTF-16 offset of every character boundary
    // Runs parallel to boundaries: the same index gives the byte offset of the same boundary.
    // After "a" and kGrin, boundaries holds 0, 1, 3 and byte_at holds 0, 1, 5.
    std::vector<std::size_t> byte_at = {0};
    for (std::size_t i = length(random); i > 0; --i) {
      const std::string_view piece = alphabet[pick(random)];
      content += piece;
      boundaries.push_back(boundaries.back() + (piece.size() == 4 ? 2 : 1));
      byte_at.push_back(content.size());
    }
    SCOPED_TRACE(content);
    const std::uint64_t total = boundaries.back();
    ASSERT_EQ(utf16_length(content), total);
    // The binary searches rely on sorted offsets, which holds because each piece adds one or two
    // units.
    const auto boundary = [&](std::uint64_t unit) {
      return std::ranges::binary_search(boundaries, unit);
    };
    // Must be called with offsets on a boundary. Inside a pair lower_bound would give the end of
    // the pair, and beyond the total there is no entry to read.
    const auto text_between = [&](std::uint64_t from, std::uint64_t to) {
      const auto byte = [&](std::uint64_t unit) {
        return byte_at[std::ranges::lower_bound(boundaries, unit) - boundaries.begin()];
      };
      return content.substr(byte(from), byte(to) - byte(from));
    };

    for (const Json& item : find_text(content, "X", true, 1000, 0).items) {
      const auto from = item["from"].get<std::uint64_t>();
      const auto to = item["to"].get<std::uint64_t>();
      // The comparison comes before the subtraction, because unsigned numbers would wrap for a
      // match near the start.
      std::uint64_t context_from = from < kContextUnits ? 0 : from - kContextUnits;
      std::uint64_t context_to = std::min(to + kContextUnits, total);
      // One step is enough, as a pair has a single inner offset. The start moves back and the end
      // moves on, so both widen the window.
      if (!boundary(context_from)) --context_from;
      if (!boundary(context_to)) ++context_to;
      EXPECT_EQ(item["contextFrom"].get<std::uint64_t>(), context_from);
      EXPECT_EQ(item["contextTo"].get<std::uint64_t>(), context_to);
      EXPECT_EQ(item["context"].get<std::string>(), text_between(context_from, context_to));
    }

    // Reaches one past the end, so that ranges beyond the text turn up. The two ends are drawn
    // independently, so reversed ranges come up as well.
    std::uniform_int_distribution<std::uint64_t> unit(0, total + 1);
    for (int i = 0; i < 20; ++i) {
      const std::uint64_t from = unit(random);
      const std::uint64_t to = unit(random);
      SCOPED_TRACE(testing::Message() << from << ".." << to);
      const auto range = read_range(content, from, to);
      // The four conditions under which a range is readable. The length limit of read_range plays
      // no part, as 400 characters have at most 800 units.
      const bool valid = from <= to && to <= total && boundary(from) && boundary(to);
      ASSERT_EQ(range.has_value(), valid);
      if (valid) {
        EXPECT_EQ(*range, text_between(from, to));
      }
      // Four of the 20 ranges, those with i at 0, 5, 10 and 15, also serve as the start of a
      // search.
      if (i % 5 != 0) continue;
      const FindResult started = find_text(content, "a", false, 1000, from);
      // A start inside a pair or past the end must find nothing, not be moved to a nearby
      // boundary.
      if (!(from <= total && boundary(from))) {
        EXPECT_TRUE(started.items.empty());
      }
      for (const Json& item : started.items) EXPECT_GE(item["from"].get<std::uint64_t>(), from);
    }
  }
}

TEST(FindText, RepetitiveQueriesOverRepetitiveText) {
  // The shapes that make a naive search compare the query again at every position.
  const std::string text = repeat("a", 20000);
  const std::string long_query = repeat("a", 1000);
  for (bool case_sensitive : {true, false}) {
    SCOPED_TRACE(case_sensitive);
    // Matches do not overlap, so 20000 letters hold 20000 / 1000 = 20 of them, and the last ends
    // at the end of the text.
    const FindResult full = find_text(text, long_query, case_sensitive, 100, 0);
    EXPECT_EQ(full.items.size(), 20u);
    EXPECT_EQ(full.end_offset, 20000u);
    // With b in front, a comparison from the left fails at its first character. With b at the end
    // it fails after a thousand equal letters, and starting again at each of the 19000 possible
    // positions would cost about 19 million comparisons.
    EXPECT_TRUE(find_text(text, "b" + long_query, case_sensitive, 100, 0).items.empty());
    EXPECT_TRUE(find_text(text, long_query + "b", case_sensitive, 100, 0).items.empty());
  }
}

TEST(FindText, EmptyQueryOrZeroLimitFindsNothing) {
  // An empty query counts as no match, although it could be said to fit at each position.
  EXPECT_TRUE(find_text("abc", "", true, 50, 0).items.empty());
  const FindResult none = find_text("abc", "a", false, 0, 0);
  EXPECT_TRUE(none.items.empty());
  // No items with a limit of 0 does not count as a full page, so a loop that goes on while
  // page_full is set comes to an end.
  EXPECT_FALSE(none.page_full);
}

}  // namespace
}  // namespace quorvel::mcp
