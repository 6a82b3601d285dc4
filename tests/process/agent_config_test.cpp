// agent-config as a user meets it: the forms name the program where it is, written for the
// user's shell, with the user's bridge profile; a word it does not know is a usage error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process/harness.h"
#include "process/registration_user.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

bool on_windows() {
  return tested_platform() == "windows";
}

constexpr char kKnownAgents[] = "claude, codex, gemini, vscode, cursor, json";

// The program copied into a folder whose name has a blank, a quote and a letter outside ASCII.
class CopiedProgram {
 public:
  CopiedProgram() {
    const fs::path folder = fs::path(temp_directory()) / "Quorvel Tools" / "it's Zo\xC3\xAB";
    fs::create_directories(folder);
    const fs::path source = fs::canonical(std::getenv("QUORVEL_TEST_BINARY"));
    path_ = (folder / source.filename()).string();
    fs::copy_file(source, path_);
  }

  // The path as the program tells it: Z:\... under wine.
  std::string shown() const {
    if (!on_windows()) return path_;
    std::string windows = "Z:" + path_;
    std::ranges::replace(windows, '/', '\\');
    return windows;
  }

  // The path as one word of a command line for the tested system's shell.
  std::string quoted() const {
    std::string out = "'";
    for (const char c : shown()) {
      if (c != '\'') {
        out += c;
      } else {
        out += on_windows() ? "''" : "'\\''";
      }
    }
    return out + "'";
  }

  RunResult run(const std::vector<std::string>& args, const EnvChanges& env = {}) const {
    std::vector<std::string> argv;
    if (const char* launcher = std::getenv("QUORVEL_TEST_LAUNCHER"); launcher && *launcher) {
      argv.emplace_back(launcher);
    }
    argv.push_back(path_);
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child(argv, env);
    child.close_input();
    RunResult result;
    result.out = child.read_all(60s);
    const auto status = child.wait(60s);
    result.timed_out = !status.has_value();
    result.status = status.value_or(-1);
    result.err = child.error_text();
    return result;
  }

 private:
  std::string path_;
};

std::string shell_line() {
  return on_windows() ? "Commands are for PowerShell.\n" : "Commands are for a POSIX shell.\n";
}

const EnvChanges kNoProfile = {{"QUORVEL_BROWSER_PROFILE", std::nullopt}};

TEST(AgentConfig, PrintsOneAgentForTheProgramWhereItIs) {
  const CopiedProgram program;
  const RunResult codex = program.run({"agent-config", "codex"}, kNoProfile);
  EXPECT_EQ(codex.status, 0);
  EXPECT_EQ(codex.err, "");
  // PowerShell would take a bare "--" for its own.
  const std::string dashes = on_windows() ? "'--'" : "--";
  EXPECT_EQ(codex.out, shell_line() + "\nCodex CLI:\ncodex mcp add quorvel " + dashes + " " +
                           program.quoted() + " mcp\n");

  const RunResult json = program.run({"agent-config", "json"}, kNoProfile);
  EXPECT_EQ(json.status, 0);
  const std::string heading = "Claude Desktop, Cursor's mcp.json and other agents (mcpServers):\n";
  ASSERT_TRUE(json.out.starts_with(heading)) << json.out;
  const auto document = nlohmann::ordered_json::parse(json.out.substr(heading.size()));
  EXPECT_EQ(document, nlohmann::ordered_json::parse(R"({"mcpServers": {"quorvel": {
      "command": )" + nlohmann::ordered_json(program.shown()).dump() +
                                                    R"(, "args": ["mcp"]}}})"));
}

TEST(AgentConfig, PassesTheBridgeProfileWhenSet) {
  const CopiedProgram program;
  struct Case {
    std::string value;
    std::string profile;  // as the server itself would read it
  };
  for (const Case& c : std::vector<Case>{{"work", "work"}, {"Work profile!", "Work_profile_"}}) {
    SCOPED_TRACE(c.value);
    const EnvChanges env = {{"QUORVEL_BROWSER_PROFILE", c.value}};
    const RunResult json = program.run({"agent-config", "json"}, env);
    ASSERT_EQ(json.status, 0) << json.err;
    const auto document = nlohmann::ordered_json::parse(json.out.substr(json.out.find('{')));
    const auto& server = document.at("mcpServers").at("quorvel-" + c.profile);
    EXPECT_EQ(server.at("command"), program.shown());
    EXPECT_EQ(server.at("env"), nlohmann::ordered_json({{"QUORVEL_BROWSER_PROFILE", c.profile}}));

    const RunResult claude = program.run({"agent-config", "claude"}, env);
    EXPECT_NE(claude.out.find("claude mcp add --scope user quorvel-" + c.profile +
                              " -e QUORVEL_BROWSER_PROFILE=" + c.profile + " "),
              std::string::npos)
        << claude.out;
  }
}

TEST(AgentConfig, PrintsEveryAgentInTurn) {
  const CopiedProgram program;
  const RunResult all = program.run({"agent-config"}, kNoProfile);
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.err, "");
  ASSERT_TRUE(all.out.starts_with(shell_line() + "\nClaude Code:\nclaude mcp add ")) << all.out;
  std::size_t at = 0;
  for (const std::string heading :
       {"\nCodex CLI:\ncodex mcp add ", "\nGemini CLI:\ngemini mcp add ",
        "\nVS Code, in .vscode/mcp.json or the user's mcp.json:\n{\n  \"servers\": {\n",
        "\nVS Code, from a terminal:\ncode --add-mcp ",
        "\nCursor, an install link to open:\ncursor://anysphere.cursor-deeplink/mcp/install?",
        "\nClaude Desktop, Cursor's mcp.json and other agents (mcpServers):\n{\n"}) {
    const std::size_t found = all.out.find(heading, at);
    ASSERT_NE(found, std::string::npos) << heading << " after byte " << at << " of " << all.out;
    at = found + heading.size();
  }
  EXPECT_TRUE(all.out.ends_with("}\n"));
}

TEST(AgentConfig, UnknownAgentOrMoreWordsAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"agent-config", "Claude"},
      {"agent-config", ""},
      {"agent-config", "--help"},
      {"agent-config", "claude", "codex"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    const RunResult run = run_companion(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(kKnownAgents), std::string::npos) << run.err;
  }
  EXPECT_EQ(run_companion({"agent-config", "Claude"}).err,
            std::string("Unknown agent: \"Claude\". Known agents: ") + kKnownAgents + ".\n");
}

// A POSIX shell reads the printed line back into the words the agent CLI must receive.
TEST(AgentConfig, PosixShellPassesThePrintedWords) {
  if (on_windows()) GTEST_SKIP() << "the lines are for PowerShell";
  const CopiedProgram program;
  const fs::path bin = fs::path(temp_directory()) / "bin";
  fs::create_directories(bin);
  for (const char* agent : {"claude", "codex", "gemini"}) {
    std::ofstream(bin / agent) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\"\n";
    fs::permissions(bin / agent, fs::perms::owner_all);
  }
  const std::string path = bin.string() + ":" + std::getenv("PATH");
  const std::string exe = program.shown();
  struct Case {
    std::string agent;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"claude",
       {"claude", "mcp", "add", "--scope", "user", "quorvel-work", "-e",
        "QUORVEL_BROWSER_PROFILE=work", "--", exe, "mcp"}},
      {"codex",
       {"codex", "mcp", "add", "quorvel-work", "--env", "QUORVEL_BROWSER_PROFILE=work", "--", exe,
        "mcp"}},
      {"gemini",
       {"gemini", "mcp", "add", "--scope", "user", "-e", "QUORVEL_BROWSER_PROFILE=work",
        "quorvel-work", exe, "mcp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    const RunResult printed =
        program.run({"agent-config", c.agent}, {{"QUORVEL_BROWSER_PROFILE", "work"}});
    ASSERT_EQ(printed.status, 0) << printed.err;
    std::string line = printed.out.substr(0, printed.out.size() - 1);
    line = line.substr(line.rfind('\n') + 1);
    const RunResult shell = run_program({"sh", "-c", line}, {{"PATH", path}});
    ASSERT_EQ(shell.status, 0) << shell.err;
    std::string want;
    for (const std::string& word : c.words) want += word + "\n";
    // $0 is the path the shell found.
    EXPECT_EQ(shell.out.substr(shell.out.find('\n')), want.substr(want.find('\n')));
  }
}

}  // namespace
}  // namespace quorvel::testing
