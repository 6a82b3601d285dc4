/*
 * Pins down the exact bytes the JSON writer gives and the texts the parser takes or refuses.
 * Writer tests build a Json value, serialise it compactly or indented and compare the result with
 * literal text. The quoting functions, which take plain text instead of a Json value, are held to
 * the library's own dump of the same string. The append functions add to the string they are
 * given, so several tests start from one that already has content. Parser tests look at white
 * space, malformed texts and the nesting limit.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(JsonWriter, EscapesLikeTheProtocolExpects) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  // The row of control characters gives its length, 4, because it begins with a NUL.
  const Case cases[] = {
      {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other controls are lower-case \\u00xx", std::string("\x00\x01\x1f\x0b", 4),
       R"("\u0000\u0001\u001f\u000b")"},
      {"quote and backslash", "\"\\", R"("\"\\")"},
      {"slash and DEL unescaped", "/\x7f", "\"/\x7f\""},
      {"non-ASCII as UTF-8", "\xC3\xA9\xE2\x80\x99\xE4\xB8\xAD\xF0\x9F\x98\x80",
       "\"\xC3\xA9\xE2\x80\x99\xE4\xB8\xAD\xF0\x9F\x98\x80\""},
      {"line separators are not escaped", "\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::write_compact(Json(c.input)), c.want);
  }
}

TEST(JsonWriter, CompactKeepsInsertionOrderAndPrettyIndentsByTwo) {
  Json value = Json::object();
  // The names are not in alphabetical order, so a writer or map that sorted them would fail.
  value["z"] = 1;
  value["a"] = Json::array();
  value["m"] = Json::object();
  value["list"] = Json::array({1, "x", nullptr, true, -2.5});
  EXPECT_EQ(json::write_compact(value), R"({"z":1,"a":[],"m":{},"list":[1,"x",null,true,-2.5]})");
  EXPECT_EQ(json::write_pretty(value),
            "{\n  \"z\": 1,\n  \"a\": [],\n  \"m\": {},\n  \"list\": [\n    1,\n    \"x\",\n"
            "    null,\n    true,\n    -2.5\n  ]\n}");
  std::string out = "prefix:";
  json::append_compact(out, value["list"]);
  EXPECT_EQ(out, R"(prefix:[1,"x",null,true,-2.5])");
}

TEST(JsonParse, AcceptsOneValueWithJsonWhiteSpaceOnly) {
  EXPECT_EQ(json::parse(" \t\r\n{\"b\":1,\"a\":2} \n")->dump(), R"({"b":1,"a":2})");
  EXPECT_EQ(json::parse("\"\\u00e9\"")->get<std::string>(), "\xC3\xA9");
  // The bytes \xC2\xA0 are a no-break space, which Unicode counts as white space but JSON does
  // not.
  for (const char* bad : {"", "{", "{} {}", "[1,]", "\xC2\xA0{}", "{\"a\":1}x", "'a'", "NaN",
                          "\"\\ud800\"", "01", "[1] //", "\xEF\xBB\xBF{}"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(json::parse(bad).has_value());
  }
}

TEST(JsonParse, RefusesNestingBeyondTheLimit) {
  const auto nested = [](int depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  EXPECT_TRUE(json::parse(nested(json::kMaxDepth, '[', ']')).has_value());
  EXPECT_FALSE(json::parse(nested(json::kMaxDepth + 1, '[', ']')).has_value());
  EXPECT_FALSE(json::parse(nested(100000, '[', ']')).has_value());
  // Never closed, so it is malformed as well as too deep; it must end in an ordinary refusal too.
  EXPECT_FALSE(json::parse(std::string(100000, '[')).has_value());

  std::string objects;
  for (int i = 0; i < json::kMaxDepth; ++i) objects += "{\"k\":";
  objects += "0" + std::string(json::kMaxDepth, '}');
  EXPECT_TRUE(json::parse(objects).has_value());
  // One array around the deepest accepted object is one level too many: both kinds count towards
  // the same limit.
  EXPECT_FALSE(json::parse("[" + objects + "]").has_value());

  // Brackets inside strings do not count, escaped quotes included.
  const std::string in_string =
      "[\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"]";
  EXPECT_TRUE(json::parse(in_string).has_value());
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// append_quoted writes the same bytes as the compact writer does for a string value.
TEST(JsonWriter, QuotedTextMatchesTheWritersStrings) {
  std::vector<std::string> texts = {"",          "plain", "\"\\/",
                                    "tab\there", "\r\n",  "\xC3\xA9\xF0\x9F\x98\x80"};
  std::string every_byte;
  // Starts at 0 and appends one char at a time, so the NUL is part of the text.
  for (int c = 0; c < 0x80; ++c) every_byte += static_cast<char>(c);
  texts.push_back(every_byte);
  texts.push_back("\xC3");  // not UTF-8: left to the library, which replaces it
  texts.push_back(
      "a\xFF"
      "b\x01");  // the same
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::string out = "x";
    json::append_quoted(out, text);
    // Without the replace handler dump would throw on the two texts that are not UTF-8.
    EXPECT_EQ(out, "x" + Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

TEST(JsonWriter, QuotedTextFindsEveryEscapeAtEveryOffset) {
  // Each byte that needs an escape, and a multi-byte character, at each offset within the
  // sixteen- and eight-byte steps; the checked and the unchecked form agree on UTF-8.
  for (std::size_t offset = 0; offset < 40; ++offset) {
    for (const std::string insert :
         {"\"", "\\", "\n", "\x01", "\x1F", "\x7F", "\xC3\xA9", "\xF0\x9F\x98\x80", " "}) {
      // The tail runs from no bytes to six, so the insert is sometimes the very last thing in the
      // text.
      const std::string text = std::string(offset, 'a') + insert + std::string(offset % 7, 'b');
      SCOPED_TRACE(offset);
      SCOPED_TRACE(insert);
      std::string checked;
      json::append_quoted(checked, text);
      // The default dump throws on invalid UTF-8, so each insert has to be valid, as the
      // comparison with append_quoted_utf8 also assumes.
      EXPECT_EQ(checked, Json(text).dump());
      std::string unchecked;
      json::append_quoted_utf8(unchecked, text);
      EXPECT_EQ(unchecked, checked);
    }
  }
}

TEST(JsonWriter, CompactAppendsToWhatIsThere) {
  std::string out = "{\"a\":";
  json::append_compact(out, Json::array({1, "two", nullptr, 2.5, -3, Json::object()}));
  // The outer brace stays open: only the array is appended, and closing the object is left to the
  // caller.
  EXPECT_EQ(out, R"({"a":[1,"two",null,2.5,-3,{}])");
}

}  // namespace
}  // namespace quorvel
