// The compact scan against the reader and the compact writer it stands in for: a text is
// accepted exactly when json::parse accepts it, and called compact exactly when writing the
// parsed value gives the text back; the same for the value of each top-level member.
#include "json/compact_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/json.h"

namespace quorvel::json {
namespace {

// What the reader and the writer say about `text`, against the scan.
void expect_agrees(const std::string& text) {
  // PrintToString shows the text quoted and with its control bytes escaped, so that a failure on a
  // raw \x01 or a NUL can still be read.
  SCOPED_TRACE(::testing::PrintToString(text));
  const CompactScan scan = scan_compact(text);
  const auto parsed = parse(text);
  // The ASSERT leaves just this function, before parsed is dereferenced; a caller that loops has
  // to ask HasFatalFailure itself.
  ASSERT_EQ(scan.valid, parsed.has_value());
  if (!parsed) return;
  // Writing the parsed value back decides what compact means: "[1 ,2]" comes back as "[1,2]", so
  // the scan must say false for it.
  EXPECT_EQ(scan.compact, write_compact(*parsed) == text);
  EXPECT_EQ(scan.object, parsed->is_object());
  if (!parsed->is_object()) return;
  // Every member in the order written, each value span parsing to what the reader kept for the
  // last member of that name.
  for (const ScannedMember& member : scan.members) {
    const auto value = parse(member.value);
    ASSERT_TRUE(value.has_value());
    // A value is judged apart from its object: in {"a":1,"a":2} both values are compact although
    // the whole text is not, since writing it back gives a single member.
    EXPECT_EQ(member.value_compact, write_compact(*value) == member.value);
    // The name is the raw text between the quotes, so a backslash in it means an escape.
    EXPECT_EQ(member.name_escaped, member.name.find('\\') != std::string_view::npos);
  }
  if (!scan.members.empty()) {
    // The last member written is the one whose value the reader surely kept; an earlier one may
    // have been replaced by a repeat, as 1 is in {"a":1,"a":2}.
    const ScannedMember& last = scan.members.back();
    if (!last.name_escaped) {
      EXPECT_EQ(write_compact((*parsed)[std::string(last.name)]),
                write_compact(*parse(last.value)));
    }
  }
}

std::string nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string wide_object(int members, bool repeat_first) {
  std::string text = "{";
  for (int i = 0; i < members; ++i)
    text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The loop leaves a comma behind, so one more member has to close the object. The repeat carries
  // m0's own value: wide_object(2, true) gives {"m0":0,"m1":1,"m0":0}, where nothing but the
  // repeated name keeps the text from being compact.
  text += repeat_first ? "\"m0\":0}" : "\"last\":0}";
  return text;
}

struct Case {
  const char* name;
  std::string text;
  bool valid;
  bool compact;
};

const std::vector<Case>& cases() {
  // A text with a NUL in it needs its length spelled out, or the string would end before that
  // byte. In the last row the object is a level of its own, so kMaxDepth arrays inside it are one
  // too many.
  static const std::vector<Case> table = {
      {"empty object", "{}", true, true},
      {"space before", " {}", true, false},
      {"space after", "{}\n", true, false},
      {"space inside", "{\"a\": 1}", true, false},
      {"space in array", "[1 ,2]", true, false},
      {"nested", R"({"a":[1,"x",{"b":null}],"c":true,"d":false})", true, true},
      {"nothing", "", false, false},
      {"only space", " \t", false, false},
      {"byte-order mark", "\xEF\xBB\xBF{}", false, false},
      {"NUL after", std::string("{}\0", 3), false, false},
      {"text after", "{}x", false, false},
      {"two values", "1 2", false, false},
      {"open object", "{\"a\":1", false, false},
      {"trailing comma", "[1,]", false, false},
      {"member without value", "{\"a\":}", false, false},
      {"name not a string", "{a:1}", false, false},
      {"literals", "[true,false,null]", true, true},
      {"short literal", "tru", false, false},
      {"capital literal", "True", false, false},
      {"short escapes", R"("\"\\\b\f\n\r\t")", true, true},
      {"escaped slash", R"("a\/b")", true, false},
      {"control escape", R"("\u0001\u001f")", true, true},
      {"upper-case control escape", R"("\u001F")", true, false},
      {"long form of a short escape", R"("\u0008")", true, false},
      {"long form of a newline", R"("\u000a")", true, false},
      {"escaped letter", R"("\u0041")", true, false},
      {"escaped DEL", R"("\u007f")", true, false},
      {"escaped NUL", R"("\u0000")", true, true},
      {"surrogate pair", R"("\ud83d\ude00")", true, false},
      {"lone high surrogate", R"("\ud83d")", false, false},
      {"lone low surrogate", R"("\ude00")", false, false},
      {"high surrogate then letter", R"("\ud83dx")", false, false},
      {"high surrogate then non-low", R"("\ud83d\u0041")", false, false},
      {"bad escape", R"("\x")", false, false},
      {"short \\u", R"("\u12")", false, false},
      {"raw control", "\"\x01\"", false, false},
      {"raw DEL", "\"\x7F\"", true, true},
      {"raw tab", "\"\t\"", false, false},
      {"unterminated", "\"abc", false, false},
      {"two-byte UTF-8", "\"\xC3\xA9t\xC3\xA9\"", true, true},
      {"three-byte UTF-8", "\"\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBF\xBD\"", true, true},
      {"four-byte UTF-8", "\"\xF0\x9F\x98\x80\"", true, true},
      {"overlong", "\"\xC0\xAF\"", false, false},
      {"overlong three-byte", "\"\xE0\x80\xAF\"", false, false},
      {"UTF-8 surrogate", "\"\xED\xA0\x80\"", false, false},
      {"above U+10FFFF", "\"\xF4\x90\x80\x80\"", false, false},
      {"cut sequence", "\"\xE6\x97\"", false, false},
      {"cut at the end", "\"\xE6\x97", false, false},
      {"stray continuation", "\"\x80\"", false, false},
      {"invalid byte in a long run", "\"abcdefghijklmnop\xFFqrstuvwxyz\"", false, false},
      {"zero", "0", true, true},
      {"minus zero", "-0", true, false},
      {"negative", "-12", true, true},
      {"largest unsigned", "18446744073709551615", true, true},
      {"past unsigned", "18446744073709551616", true, false},
      {"smallest signed", "-9223372036854775808", true, true},
      {"past signed", "-9223372036854775809", true, false},
      {"fraction", "1.5", true, true},
      {"fraction with a zero", "1.50", true, false},
      {"integral double", "1.0", true, true},
      {"exponent", "1e2", true, false},
      {"small exponent", "1e-07", true, true},
      {"exponent without its zero", "1e-7", true, false},
      {"overflow", "1e400", false, false},
      {"underflow", "1e-400", true, false},
      {"leading zero", "01", false, false},
      {"dot without digits", "1.", false, false},
      {"bare minus", "-", false, false},
      {"plus", "+1", false, false},
      {"exponent without digits", "1e+", false, false},
      {"repeated name", R"({"a":1,"a":2})", true, false},
      {"repeated name inside", R"({"x":{"b":1,"b":1}})", true, false},
      {"same name in two objects", R"({"a":{"a":1},"b":{"a":1}})", true, true},
      {"escaped repeat", R"({"a":1,"\u0061":2})", true, false},
      {"wide object", wide_object(40, false), true, true},
      {"wide object with a repeat", wide_object(40, true), true, false},
      {"deepest", nested(kMaxDepth), true, true},
      {"too deep", nested(kMaxDepth + 1), false, false},
      {"too deep in an object", "{\"a\":" + nested(kMaxDepth) + "}", false, false},
  };
  return table;
}

TEST(CompactScan, TableOfTexts) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const CompactScan scan = scan_compact(c.text);
    // The verdicts written in the table catch a mistake that the scan and the reader share, which
    // expect_agrees alone would pass.
    EXPECT_EQ(scan.valid, c.valid);
    EXPECT_EQ(scan.compact, c.compact);
    expect_agrees(c.text);
  }
}

TEST(CompactScan, MembersOfTheTopLevelObject) {
  const std::string text = R"( { "id" : "x\n" , "r":[1, 2],"\u0061":{"k":-0},"e":"\/"} )";
  const CompactScan scan = scan_compact(text);
  ASSERT_TRUE(scan.valid);
  ASSERT_TRUE(scan.object);
  // Asserted before the loop, which indexes the four entries of want by the scan's own count.
  ASSERT_EQ(scan.members.size(), 4u);
  // Names are expected undecoded and values without the spaces around them. The object {"k":-0} is
  // not compact because -0 is written back as 0.
  const struct {
    std::string_view name, value;
    bool escaped, compact;
  } want[] = {{"id", R"("x\n")", false, true},
              {"r", "[1, 2]", false, false},
              {R"(\u0061)", R"({"k":-0})", true, false},
              {"e", R"("\/")", false, false}};
  for (std::size_t i = 0; i < scan.members.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(scan.members[i].name, want[i].name);
    EXPECT_EQ(scan.members[i].value, want[i].value);
    EXPECT_EQ(scan.members[i].name_escaped, want[i].escaped);
    EXPECT_EQ(scan.members[i].value_compact, want[i].compact);
  }
  // Only a top-level object reports members; one inside an array does not.
  EXPECT_TRUE(scan_compact("[{\"a\":1}]").members.empty());
}

// Mutations of the table's texts: bytes changed, dropped, doubled and swapped, so that the
// scan meets the reader's refusals at every place of a message.
TEST(CompactScan, MutatedTextsAgreeWithTheReader) {
  // The seed is fixed, so a failure comes back on the next run. One generator serves all rows, so
  // a new row changes the mutations of the rows after it.
  std::mt19937 random(25);
  // Besides JSON's own characters there are single bytes of multi-byte sequences, which mostly
  // break the UTF-8 where they land.
  const std::string alphabet = "{}[]\":,\\/ \n0123456789-+.eEu abfnrtx\x01\x7F\xC3\xA9\xED\xF0";
  for (const Case& c : cases()) {
    // This leaves out the two wide objects, which are about 350 bytes long.
    if (c.text.size() > 200) continue;
    for (int round = 0; round < 200; ++round) {
      std::string text = c.text;
      const int edits = 1 + static_cast<int>(random() % 3);
      for (int e = 0; e < edits; ++e) {
        // The position may be one past the last byte, so that an insertion can append; the other
        // two edits do nothing there, nor on a text that has become empty.
        const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 3) {
          case 0:
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(at),
                        alphabet[random() % alphabet.size()]);
            break;
          case 1:
            if (at < text.size()) text.erase(at, 1);
            break;
          default:
            if (at < text.size()) text[at] = alphabet[random() % alphabet.size()];
        }
      }
      expect_agrees(text);
      // Stops at the first text on which the verdicts differ; a failed EXPECT does not end the
      // loop.
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace quorvel::json
