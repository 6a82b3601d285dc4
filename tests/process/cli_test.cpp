// The command line as a user meets it: usage, version, unknown words and the skill.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "process/harness.h"

namespace quorvel::testing {
namespace {

const std::string kUsage =
    "Quorvel Companion 0.3.4\n"
    "\n"
    "Usage:\n"
    "  quorvel-companion mcp                       Run the MCP stdio server for an Agent\n"
    "  quorvel-companion host <extension-origin>   Run the browser Native Messaging Host\n"
    "  quorvel-companion install-host [--browser chrome,edge,brave,chromium|all] "
    "[--extension-id <id>]...\n"
    "  quorvel-companion repair-host [same options]  Rebuild every registration\n"
    "  quorvel-companion uninstall-host [--browser ...]\n"
    "  quorvel-companion doctor [--json]           Report local registration state\n"
    "  quorvel-companion status [--json]           Check the live chain to the extension\n"
    "  quorvel-companion agent-config [AGENT]      Print how to add the MCP server to an agent\n"
    "  quorvel-companion agent-config AGENT --write  Add it to that agent's file\n"
    "  quorvel-companion show-skill                Print the Quorvel review skill\n"
    "  quorvel-companion version\n"
    "\n"
    "Bridge protocol: 1-1\n";

struct Case {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

TEST(CommandLine, DispatchesEveryWord) {
  const std::vector<Case> cases = {
      {"no arguments", {}, 0, kUsage, ""},
      {"-h", {"-h"}, 0, kUsage, ""},
      {"--help", {"--help", "extra"}, 0, kUsage, ""},
      {"help", {"help"}, 0, kUsage, ""},
      {"-V", {"-V"}, 0, "0.3.4\n", ""},
      {"--version", {"--version"}, 0, "0.3.4\n", ""},
      {"version with extra words", {"version", "x", "y"}, 0, "0.3.4\n", ""},
      {"lower-case -v", {"-v"}, 2, kUsage, "Unknown command: -v\n"},
      {"capitalised Help", {"Help"}, 2, kUsage, "Unknown command: Help\n"},
      {"unknown word", {"serve"}, 2, kUsage, "Unknown command: serve\n"},
      {"empty word", {""}, 2, kUsage, "Unknown command: \n"},
      {"non-ASCII word", {"h\xC3\xA9lp"}, 2, kUsage, "Unknown command: h\xC3\xA9lp\n"},
      {"host alone",
       {"host"},
       2,
       "",
       "quorvel-companion host requires the extension origin as an argument.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = run_companion(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(CommandLine, McpIgnoresFurtherWords) {
  const RunResult run = run_companion(
      {"mcp", "--verbose", "x"}, {.input = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
  EXPECT_EQ(run.err, "");
}

TEST(CommandLine, ShowSkillPrintsTheStoredDocument) {
  const RunResult run = run_companion({"show-skill", "ignored"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.size(), 1508u);
  EXPECT_TRUE(run.out.starts_with("---\r\nname: quorvel-review\r\n"));
  EXPECT_TRUE(run.out.ends_with("\r\n"));
  EXPECT_FALSE(run.out.ends_with("\r\n\n"));
  // Every line feed is preceded by a carriage return: nothing was translated on the way.
  for (std::size_t i = 0; i < run.out.size(); ++i) {
    if (run.out[i] == '\n') {
      ASSERT_EQ(run.out[i - 1], '\r') << "at byte " << i;
    }
  }
}

TEST(CommandLine, ArgumentThatIsNotUnicodeIsAUsageError) {
  if (tested_platform() != "linux") GTEST_SKIP() << "arguments reach a Windows program as UTF-16";
  const RunResult run = run_companion({"\xFF"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
}

}  // namespace
}  // namespace quorvel::testing
