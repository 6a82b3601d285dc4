#include "text/lossy.h"

#include <gtest/gtest.h>

namespace quorvel::text {
namespace {

TEST(Lossy, ReplacesWhatIsNotUtf8) {
  struct Case {
    const char* name;
    std::string_view input;
    std::string_view want;
  };
  const Case cases[] = {
      {"valid", "C:\\Users\\\xC3\xA9", "C:\\Users\\\xC3\xA9"},
      {"stray byte",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"unpaired surrogate in WTF-8",
       "a\xED\xA0\x80"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"truncated sequence", "a\xE4\xB8", "a\xEF\xBF\xBD"},
      {"overlong form, byte by byte", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"lead without its continuation",
       "\xE4"
       "a",
       "\xEF\xBF\xBD"
       "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_text_lossy(c.input), c.want);
  }
}

}  // namespace
}  // namespace quorvel::text
