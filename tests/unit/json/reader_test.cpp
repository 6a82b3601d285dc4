// The reader behind json::parse against nlohmann's parser, which it replaces: the same texts
// accepted, the same values (types included) built, on a table of edge cases and on random
// texts and their mutations. The writer is checked the same way against the library's dump.
#include "json/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/json.h"

namespace quorvel {
namespace {

// The library's verdict, with our nesting limit and our refusal of a byte-order mark.
std::optional<Json> library_parse(const std::string& text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  int depth = 0;
  try {
    Json value = Json::parse(text, [&](int d, Json::parse_event_t event, Json&) {
      if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) {
        depth = std::max(depth, d + 1);
      }
      return true;
    });
    if (depth > json::kMaxDepth) return std::nullopt;
    return value;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// Equal as values and in every number's type: the library counts 1 and 1u and 1.0 equal.
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (i.key() != j.key() || !same(*i, *j)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b ||
         (a.is_number_float() && std::isnan(a.get<double>()) && std::isnan(b.get<double>()));
}

void expect_agreement(const std::string& text) {
  const auto ours = json::parse(text);
  const auto theirs = library_parse(text);
  ASSERT_EQ(ours.has_value(), theirs.has_value())
      << "text: " << text << "\nours: " << (ours ? ours->dump() : ours.error());
  if (!ours) return;
  EXPECT_TRUE(same(*ours, *theirs))
      << "text: " << text << "\nours: " << ours->dump() << "\ntheirs: " << theirs->dump();
  EXPECT_EQ(json::write_compact(*ours),
            theirs->dump(-1, ' ', false, Json::error_handler_t::replace))
      << "text: " << text;
}

TEST(JsonReader, AgreesWithTheLibraryOnEdgeCases) {
  const std::vector<std::string> texts = {"",
                                          " ",
                                          "0",
                                          "-0",
                                          "01",
                                          "-01",
                                          "1.",
                                          ".5",
                                          "1.5",
                                          "-1.5e3",
                                          "1E2",
                                          "1e+2",
                                          "1e-2",
                                          "1e",
                                          "1e+",
                                          "+1",
                                          "--1",
                                          "0x10",
                                          "1.0",
                                          "100",
                                          "-",
                                          "2.5e-400",
                                          "1e400",
                                          "-1e400",
                                          "9223372036854775807",
                                          "9223372036854775808",
                                          "-9223372036854775808",
                                          "-9223372036854775809",
                                          "18446744073709551615",
                                          "18446744073709551616",
                                          "123456789012345678901234567890",
                                          "0.1",
                                          "3.141592653589793",
                                          "1e22",
                                          "5e-324",
                                          "true",
                                          "false",
                                          "null",
                                          "tru",
                                          "nul",
                                          "True",
                                          "truex",
                                          "[true,false,null]",
                                          "\"\"",
                                          "\"a\"",
                                          "\"\\u0000\"",
                                          "\"\\u00e9\\u00E9\"",
                                          "\"\\ud83d\\ude00\"",
                                          "\"\\ud83d\"",
                                          "\"\\ude00\"",
                                          "\"\\ud83dx\"",
                                          "\"\\ud83d\\u0041\"",
                                          "\"\\u12\"",
                                          "\"\\u12g4\"",
                                          "\"\\x\"",
                                          "\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
                                          "\"tab\there\"",
                                          "\"line\nbreak\"",
                                          "\"\x7f\"",
                                          "\"\xC3\xA9\"",
                                          "\"\xC3\"",
                                          "\"\xC0\x80\"",
                                          "\"\xED\xA0\x80\"",
                                          "\"\xF4\x90\x80\x80\"",
                                          "\"\xF0\x9F\x98\x80\"",
                                          "\"\xE2\x82\"",
                                          "\"\xFF\"",
                                          "\"unterminated",
                                          "\"a\\",
                                          "[]",
                                          "[ ]",
                                          "[1,]",
                                          "[,1]",
                                          "[1 2]",
                                          "[1,2",
                                          "[[]]",
                                          "{}",
                                          "{ }",
                                          "{\"a\":1}",
                                          "{\"a\" : 1 , \"b\" : [ ] }",
                                          "{\"a\":}",
                                          "{\"a\" 1}",
                                          "{a:1}",
                                          "{\"a\":1,}",
                                          "{,}",
                                          "{\"a\":1,\"a\":2}",
                                          "{\"b\":1,\"a\":2,\"b\":{\"x\":[1]}}",
                                          "{\"\":0}",
                                          "{1:2}",
                                          "\t\r\n [1] \t\r\n",
                                          "[1] x",
                                          "[1] [2]",
                                          "\xC2\xA0[]",
                                          "[]\xC2\xA0",
                                          "\xEF\xBB\xBF[]",
                                          "{\"a\":1}x",
                                          "'a'",
                                          "NaN",
                                          "Infinity",
                                          "[1] //",
                                          "/* c */ 1"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    expect_agreement(text);
  }
}

// The library takes a NUL byte where a token would start for the end of the text, so that it
// accepts "{}\0junk"; JSON text holds no NUL byte, and the reader refuses every one.
TEST(JsonReader, RefusesANulByteAnywhere) {
  for (const std::string& text :
       {std::string("\0", 1), std::string("[1]\0", 4), std::string("\"a\0b\"", 5),
        std::string("1\0x", 3), std::string(" \0", 2), std::string("[1,\0]", 5),
        std::string("{\"a\":1} \0}", 10)}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(json::parse(text).has_value());
  }
  EXPECT_EQ(json::parse("\"\\u0000\"")->get_ref<const std::string&>(), std::string("\0", 1));
}

// The message names the fault and the byte it was found at: the first byte that cannot
// continue the text.
TEST(JsonReader, SaysWhatItRefusedAndWhere) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", "unexpected end of input at byte 0"},
      {"  ", "unexpected end of input at byte 2"},
      {"x", "unexpected character at byte 0"},
      {"[1,", "unexpected end of input at byte 3"},
      {"[1 2]", "expected ',' or ']' at byte 3"},
      {"{\"a\" 1}", "expected ':' at byte 5"},
      {"{\"a\":1 2}", "expected ',' or '}' at byte 7"},
      {"{1:2}", "expected a member name at byte 1"},
      {"tru", "invalid literal at byte 0"},
      {"[1] x", "unexpected text after the value at byte 4"},
      {"[1]\0"s, "unexpected text after the value at byte 3"},
      {"\"abc", "unterminated string at byte 4"},
      {"\"a\\", "unterminated string at byte 3"},
      {"\"a\\x\"", "invalid escape at byte 4"},
      {"\"\\u12\"", "invalid \\u escape at byte 3"},
      {"\"\\u12g4\"", "invalid \\u escape at byte 6"},
      {"\"\\ude00\"", "unpaired surrogate at byte 7"},
      {"\"\\ud83dx\"", "unpaired surrogate at byte 7"},
      {"\"\\ud83d\\u0041\"", "unpaired surrogate at byte 13"},
      {"\"\\ud83d\\u00\"", "invalid \\u escape at byte 9"},
      {"\"a\tb\"", "control character in a string at byte 2"},
      {"\"ab\xC3\"", "invalid UTF-8 in a string at byte 3"},
      {"\"\xFF\"", "invalid UTF-8 in a string at byte 1"},
      {"\"\xE4\xB8\xAD\xED\xA0\x80\"", "invalid UTF-8 in a string at byte 4"},
      {"-", "invalid number at byte 1"},
      {"01", "unexpected text after the value at byte 1"},
      {"1.", "invalid number at byte 2"},
      {"1e+", "invalid number at byte 3"},
      {"1e400", "number out of range at byte 5"},
      {"-1e400", "number out of range at byte 6"},
      {"[[[1]]]", "nesting too deep at byte 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = json::read_value(c.text, 2);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error(), c.want);
  }
}

TEST(JsonReader, NestingLimitCountsArraysAndObjects) {
  for (const int depth : {1, 127, 128, 129, 500}) {
    SCOPED_TRACE(depth);
    std::string text;
    for (int i = 0; i < depth; ++i) text += i % 2 ? "{\"k\":" : "[";
    text += "0";
    for (int i = depth - 1; i >= 0; --i) text += i % 2 ? "}" : "]";
    EXPECT_EQ(json::parse(text).has_value(), depth <= json::kMaxDepth);
  }
}

// A random JSON text: nested values, strings with escapes and non-ASCII, numbers of all kinds.
std::string random_text(std::mt19937& random, int depth) {
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  static const std::vector<std::string> scalars = {"0",
                                                   "-0",
                                                   "7",
                                                   "-12",
                                                   "3.25",
                                                   "-0.5e-3",
                                                   "1E9",
                                                   "18446744073709551615",
                                                   "-9223372036854775808",
                                                   "99999999999999999999",
                                                   "true",
                                                   "false",
                                                   "null",
                                                   "\"\"",
                                                   "\"plain text\"",
                                                   "\"\\n\\t\\\"\"",
                                                   "\"\\u00e9\\ud83d\\ude00\"",
                                                   "\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"",
                                                   "\"\\u001f\\u007f\""};
  if (depth > 4 || pick(3) == 0) return scalars[pick(scalars.size())];
  const std::string gap = pick(4) == 0 ? " \n" : "";
  std::string text;
  const std::size_t count = pick(5);
  if (pick(2) == 0) {
    text = "[" + gap;
    for (std::size_t i = 0; i < count; ++i)
      text += (i ? "," + gap : "") + random_text(random, depth + 1);
    return text + gap + "]";
  }
  text = "{" + gap;
  for (std::size_t i = 0; i < count; ++i) {
    text += (i ? "," : "") + gap + "\"k" + std::to_string(pick(4)) + "\"" + gap + ":" +
            random_text(random, depth + 1);
  }
  return text + "}";
}

TEST(JsonReader, AgreesWithTheLibraryOnRandomTextsAndTheirMutations) {
  std::mt19937 random(12345);
  const std::string alphabet = "{}[],:\"\\ 0123456789-+.eEtrufalsn\xC3\xA9\x01";
  for (int round = 0; round < 3000; ++round) {
    std::string text = random_text(random, 0);
    expect_agreement(text);
    if (::testing::Test::HasFailure()) return;
    for (int m = 0; m < 3 && !text.empty(); ++m) {
      std::string mutated = text;
      const std::size_t at = random() % mutated.size();
      switch (random() % 3) {
        case 0:
          mutated.erase(at, 1);
          break;
        case 1:
          mutated.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
        case 2:
          mutated[at] = alphabet[random() % alphabet.size()];
          break;
      }
      expect_agreement(mutated);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(JsonReader, LongStringsCrossEveryWordBoundary) {
  // Escapes, multi-byte characters and bytes a string may not hold, at each offset within the
  // sixteen- and eight-byte steps.
  for (std::size_t offset = 0; offset < 34; ++offset) {
    for (const std::string insert :
         {"\\n", "\\\"", "\xC3\xA9", "\xF0\x9F\x98\x80", "\\u0041", "\xE4\xB8\xAD\xC3\xA9\xCE\xB1",
          "\x01", "\x1F", "\x7F", "\xC3", "\xFF",
          "\xE4\xB8\xAD"
          "a\xED\xA0\x80"}) {
      const std::string text =
          "\"" + std::string(offset, 'a') + insert + std::string(20, 'b') + "\"";
      SCOPED_TRACE(text);
      expect_agreement(text);
      expect_agreement(text.substr(0, text.size() - 1));  // unterminated
    }
  }
}

}  // namespace
}  // namespace quorvel
