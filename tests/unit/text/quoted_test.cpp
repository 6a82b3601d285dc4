#include "text/quoted.h"

#include <gtest/gtest.h>

namespace quorvel::text {
namespace {

TEST(Quoted, EscapesWhatCannotBeSeen) {
  struct Case {
    const char* name;
    std::string_view input;
    std::string_view want;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"plain", "Chrome", "\"Chrome\""},
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short escapes", "\t\r\n", "\"\\t\\r\\n\""},
      {"NUL", "a\0b"sv, "\"a\\0b\""},
      {"other controls", "\x01\x1B\x7F", "\"\\u{1}\\u{1b}\\u{7f}\""},
      {"C1 control", "\xC2\x85", "\"\\u{85}\""},
      {"blank and printable non-ASCII", "\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80",
       "\"\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\""},
      {"no-break space", "\xC2\xA0", "\"\\u{a0}\""},
      {"ideographic space", "\xE3\x80\x80", "\"\\u{3000}\""},
      {"line and paragraph separators", "\xE2\x80\xA8\xE2\x80\xA9", "\"\\u{2028}\\u{2029}\""},
      {"zero-width space (format)", "\xE2\x80\x8B", "\"\\u{200b}\""},
      {"combining acute after a letter", "e\xCC\x81", "\"e\\u{301}\""},
      {"private use", "\xEE\x80\x80", "\"\\u{e000}\""},
      {"unassigned", "\xCD\xB8", "\"\\u{378}\""},
      {"noncharacter", "\xEF\xBF\xBF", "\"\\u{ffff}\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoted(c.input), c.want);
  }
}

TEST(Visible, ShowsWhatWouldActOnATerminal) {
  using namespace std::string_view_literals;
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"C:\\Users\\\"a\" \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xC2\xA0\xE2\x80\x8B",
       "C:\\Users\\\"a\" \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xC2\xA0\xE2\x80\x8B"},
      {"\x1B[2J\x1B]0;title\x07\rX\tY\nZ\0"sv,
       "\\u{1b}[2J\\u{1b}]0;title\\u{7}\\u{d}X\\u{9}Y\\u{a}Z\\u{0}"},
      {"\x7F\xC2\x80\xC2\x9B"
       "31m\xC2\x9F\xC2\xA0",
       "\\u{7f}\\u{80}\\u{9b}31m\\u{9f}\xC2\xA0"},
      {"a\xE2\x80\xAE"
       "cba\xE2\x80\xAC\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C\xE2\x80\xA8",
       "a\\u{202e}cba\\u{202c}\\u{2066}\\u{2069}\\u{200f}\\u{61c}\\u{2028}"},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(visible(input), want);
}

}  // namespace
}  // namespace quorvel::text
