#include "ids/extension_id.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvel::ids {
namespace {

TEST(ExtensionId, Ids) {
  const std::pair<std::string_view, bool> cases[] = {
      {"abcdefghijklmnopabcdefghijklmnop", true},   {"pppppppppppppppppppppppppppppppp", true},
      {"abcdefghijklmnopabcdefghijklmno", false},    // 31
      {"abcdefghijklmnopabcdefghijklmnopa", false},  // 33
      {"abcdefghijklmnopabcdefghijklmnoq", false},  {"Abcdefghijklmnopabcdefghijklmnop", false},
      {" bcdefghijklmnopabcdefghijklmnop", false},  {"", false},
  };
  for (const auto& [id, valid] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(is_extension_id(id), valid);
  }
}

// The host's origin argument and the origins read back from a manifest: exactly the prefix, a
// valid ID and "/".
TEST(ExtensionId, Origins) {
  constexpr std::string_view kId = "abcdefghijklmnopabcdefghijklmnop";
  const std::string origin = extension_origin(kId);
  EXPECT_EQ(origin, "chrome-extension://abcdefghijklmnopabcdefghijklmnop/");
  EXPECT_EQ(extension_id_of_origin(origin), std::optional<std::string_view>(kId));

  const std::string_view refused[] = {
      "chrome-extension://Abcdefghijklmnopabcdefghijklmnop/",   // upper case
      "chrome-extension://abcdefghijklmnopabcdefghijklmnoq/",   // a q
      "chrome-extension://abcdefghijklmnopabcdefghijklmnop",    // no final "/"
      "chrome-extension://abcdefghijklmnopabcdefghijklmnop/x",  // one more character
      "chrome-extension://abcdefghijklmnopabcdefghijklmnopa/",  // 33 letters
      "chrome-extension://abcdefghijklmnopabcdefghijklmno/",    // 31 letters
      "Chrome-extension://abcdefghijklmnopabcdefghijklmnop/",
      "moz-extension://abcdefghijklmnopabcdefghijklmnop/",
      "chrome-extension://",
      "chrome-extension:/",
      "",
  };
  for (const std::string_view text : refused) {
    SCOPED_TRACE(text);
    EXPECT_EQ(extension_id_of_origin(text), std::nullopt);
  }
}

}  // namespace
}  // namespace quorvel::ids
