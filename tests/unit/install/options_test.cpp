#include "install/options.h"

#include <gtest/gtest.h>

namespace quorvel::install {
namespace {

std::vector<std::string> ids_of(const std::vector<BrowserSpec>& rows) {
  std::vector<std::string> ids;
  for (const BrowserSpec& row : rows) ids.emplace_back(row.id);
  return ids;
}

using Args = std::vector<std::string>;
using Ids = std::vector<std::string>;

TEST(HostOptions, BrowserLists) {
  struct Case {
    const char* name;
    Args args;
    std::optional<Ids> browsers;
  };
  const Case cases[] = {
      {"no arguments", {}, std::nullopt},
      {"a repeated name counts once", {"--browser", "chrome,edge,chrome"}, Ids{"chrome", "edge"}},
      {"the last --browser wins", {"--browser", "edge", "--browser", "chrome"}, Ids{"chrome"}},
      {"blanks around names",
       {"--browser", " brave , \tchromium\xE3\x80\x80"},
       Ids{"brave", "chromium"}},
      {"empty pieces", {"--browser", "chrome,,edge,"}, Ids{"chrome", "edge"}},
      {"all replaces earlier pieces",
       {"--browser", "edge,all"},
       Ids{"chrome", "edge", "brave", "chromium"}},
      {"nothing after all is looked at",
       {"--browser", "all,firefox"},
       Ids{"chrome", "edge", "brave", "chromium"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto options = parse_host_options(c.args);
    ASSERT_TRUE(options) << options.error();
    EXPECT_TRUE(options->extension_ids.empty());
    ASSERT_EQ(options->browsers.has_value(), c.browsers.has_value());
    if (c.browsers) {
      EXPECT_EQ(ids_of(*options->browsers), *c.browsers);
    }
  }
}

TEST(HostOptions, ExtensionIdsAreKeptAsGiven) {
  const auto options =
      parse_host_options(Args{"--extension-id", "b", "--browser", "edge", "--extension-id", " b ",
                              "--extension-id", "b", "--extension-id", "--browser"});
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->extension_ids, (Ids{"b", " b ", "b", "--browser"}));
  EXPECT_EQ(ids_of(*options->browsers), Ids{"edge"});
}

TEST(HostOptions, ACommaMakesAList) {
  struct Case {
    const char* name;
    std::string value;
    Ids want;
  };
  const Case cases[] = {
      {"two ids", "b,a", {"b", "a"}},
      {"blanks around pieces, as an installer property may carry them", " b , a\t", {"b", "a"}},
      {"empty pieces are skipped", ",b,,", {"b"}},
      {"only commas give nothing", ",,", {}},
      {"without a comma the value is kept as given", " b ", {" b "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto options = parse_host_options(Args{"--extension-id", c.value});
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->extension_ids, c.want);
  }
}

TEST(HostOptions, ScopeIsUserUnlessTheLastSaysMachine) {
  EXPECT_EQ(parse_host_options(Args{})->scope, Scope::kUser);
  EXPECT_EQ(parse_host_options(Args{"--scope", "machine"})->scope, Scope::kMachine);
  EXPECT_EQ(parse_host_options(Args{"--scope", "machine", "--scope", "user"})->scope, Scope::kUser);
}

TEST(HostOptions, Messages) {
  constexpr std::string_view kTail = "; use chrome, edge, brave, chromium or all";
  struct Case {
    const char* name;
    Args args;
    std::string want;
  };
  const Case cases[] = {
      {"--extension-id last",
       {"--extension-id", "a", "--extension-id"},
       "--extension-id needs a value"},
      {"--browser last", {"--browser"}, "--browser needs a value"},
      {"names are case-sensitive",
       {"--browser", "Chrome"},
       "unsupported browser \"Chrome\"" + std::string(kTail)},
      {"the trimmed piece, quoted",
       {"--browser", "edge, fire\tfox "},
       "unsupported browser \"fire\\tfox\"" + std::string(kTail)},
      {"the first bad piece fails",
       {"--browser", "firefox,all"},
       "unsupported browser \"firefox\"" + std::string(kTail)},
      {"an option as a browser list",
       {"--browser", "--extension-id"},
       "unsupported browser \"--extension-id\"" + std::string(kTail)},
      {"a lone comma", {"--browser", ","}, "no browser selected"},
      {"an empty value", {"--browser", ""}, "no browser selected"},
      {"blanks only", {"--browser", " \t"}, "no browser selected"},
      {"a stray word", {"extra"}, "unknown option extra"},
      {"no equals form", {"--browser=chrome"}, "unknown option --browser=chrome"},
      {"no short form", {"-b", "chrome"}, "unknown option -b"},
      {"the first failure ends the parse", {"--bogus", "--browser"}, "unknown option --bogus"},
      {"a value is never an option name", {"--extension-id", "x", "y"}, "unknown option y"},
      {"--scope last", {"--scope"}, "--scope needs a value"},
      {"a scope of another name",
       {"--scope", "Machine"},
       "unsupported scope \"Machine\"; use user or machine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto options = parse_host_options(c.args);
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error(), c.want);
  }
}

}  // namespace
}  // namespace quorvel::install
