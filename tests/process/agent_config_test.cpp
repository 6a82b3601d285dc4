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

#include <sstream>

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

bool on_windows() {
  return tested_platform() == "windows";
}

constexpr char kKnownAgents[] = "claude, codex, gemini, vscode, cursor, claude-desktop, json";

// The program copied into a folder whose name has a blank, a quote and a letter outside ASCII.
class CopiedProgram {
 public:
  explicit CopiedProgram(const std::string& name = "it's Zo\xC3\xAB") {
    const fs::path folder = fs::path(temp_directory()) / "Quorvel Tools" / name;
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

  // The path as an agent inside WSL names it: wine's Z: is the Linux root, which WSL would
  // mount as /mnt/z. Quoted for a POSIX shell.
  std::string wsl_path() const { return "/mnt/z" + path_; }
  std::string wsl_quoted() const {
    std::string out = "'";
    for (const char c : wsl_path()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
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
  // On Windows, a second line for Codex inside WSL.
  const std::string wsl = on_windows() ? "\nCodex CLI inside WSL (its shell there; Windows drives "
                                         "under /mnt):\ncodex mcp add quorvel -- " +
                                             program.wsl_quoted() + " mcp\n"
                                       : "";
  EXPECT_EQ(codex.out, shell_line() + "\nCodex CLI:\ncodex mcp add quorvel " + dashes + " " +
                           program.quoted() + " mcp\n" + wsl);

  const RunResult json = program.run({"agent-config", "json"}, kNoProfile);
  EXPECT_EQ(json.status, 0);
  const std::string heading = "Other agents (mcpServers):\n";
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
       {"\nCodex CLI:\ncodex mcp add ", "\nGemini CLI (it keeps its servers in ",
        "):\ngemini mcp add ", "\nVS Code, in the user's mcp.json (", "\n{\n  \"servers\": {\n",
        "\nVS Code, from a terminal:\ncode --add-mcp ", "\nCursor, in ",
        "\nCursor, an install link to open:\ncursor://anysphere.cursor-deeplink/mcp/install?",
        "\nClaude Desktop, in ", "\nOther agents (mcpServers):\n{\n"}) {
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

// A PATH whose claude, codex and gemini print the words they receive, one a line.
std::string fake_agents_path() {
  const fs::path bin = fs::path(temp_directory()) / "bin";
  fs::create_directories(bin);
  for (const char* agent : {"claude", "codex", "gemini"}) {
    std::ofstream(bin / agent) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\"\n";
    fs::permissions(bin / agent, fs::perms::owner_all);
  }
  return bin.string() + ":" + std::getenv("PATH");
}

// A POSIX shell reads the printed line back into the words the agent CLI must receive.
TEST(AgentConfig, PosixShellPassesThePrintedWords) {
  if (on_windows()) GTEST_SKIP() << "the lines are for PowerShell";
  const CopiedProgram program;
  const std::string path = fake_agents_path();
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

// The user's folders as each build reads them: HOME on Linux; APPDATA, LOCALAPPDATA and
// USERPROFILE below the test user's folder under wine.
EnvChanges user_folders(const TestUser& user) {
  if (!TestUser::on_windows()) return {};
  return {{"APPDATA", TestUser::system_path(user.folder() + "/roaming")},
          {"LOCALAPPDATA", TestUser::system_path(user.folder() + "/local")},
          {"USERPROFILE", TestUser::system_path(user.folder() + "/profile")}};
}

TEST(AgentConfig, NamesTheFileClaudeDesktopReads) {
  const TestUser user;
  const EnvChanges env = user_folders(user);
  const std::string classic = TestUser::on_windows()
                                  ? TestUser::system_path(user.folder() + "/roaming") +
                                        "\\Claude\\claude_desktop_config.json"
                                  : user.folder() + "/.config/Claude/claude_desktop_config.json";
  const RunResult before = user.run({"agent-config", "claude-desktop"}, env);
  EXPECT_EQ(before.status, 0) << before.err;
  EXPECT_TRUE(before.out.starts_with("Claude Desktop, in " + classic + ":\n{\n")) << before.out;
  if (!TestUser::on_windows()) return;

  // Installed from the current installer: a package folder of Claude's.
  fs::create_directories(user.folder() + "/local/Packages/Claude_pzs8sxrjxfjjc");
  const std::string packaged = TestUser::system_path(user.folder() + "/local") +
                               "\\Packages\\Claude_pzs8sxrjxfjjc\\LocalCache\\Roaming\\Claude\\"
                               "claude_desktop_config.json";
  const RunResult one = user.run({"agent-config", "claude-desktop"}, env);
  EXPECT_TRUE(one.out.starts_with("Claude Desktop, in " + packaged + ":\n{\n")) << one.out;
  const RunResult all = user.run({"agent-config"}, env);
  EXPECT_NE(all.out.find("\n\nClaude Desktop, in " + packaged + ":\n{\n"), std::string::npos)
      << all.out;
  EXPECT_EQ(all.out.find(classic), std::string::npos) << all.out;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// --write on the files a user may have: each ends merged, or refused with the file as it was
// and the block to paste.
TEST(AgentConfig, WritesTheAgentsFileOrLeavesItAlone) {
  struct Case {
    std::string name;
    std::optional<std::string> original;
    bool profile;
    bool read_only;
    bool merged;
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, false, false, true},
      {"empty", "", false, false, true},
      {"other servers",
       "{\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"x\"\n    }\n  },\n  "
       "\"z\": 1\n}\n",
       false, false, true},
      {"ours with another path",
       "{\n  \"mcpServers\": {\n    \"quorvel\": {\n      \"command\": \"/old\"\n    }\n  }\n}\n",
       false, false, true},
      {"a profile set", "{\n  \"mcpServers\": {}\n}\n", true, false, true},
      {"comments", "{\n  // mine\n  \"mcpServers\": {}\n}\n", false, false, false},
      {"does not parse", "{\n  \"mcpServers\": {\n}\n", false, false, false},
      {"read-only", "{\n  \"mcpServers\": {}\n}\n", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestUser user;
    EnvChanges env = user_folders(user);
    if (c.profile) env["QUORVEL_BROWSER_PROFILE"] = "work";
    const std::string file = TestUser::on_windows() ? user.folder() + "/profile/.cursor/mcp.json"
                                                    : user.folder() + "/.cursor/mcp.json";
    const std::string shown = TestUser::system_path(file);
    if (c.original) {
      fs::create_directories(fs::path(file).parent_path());
      std::ofstream(file, std::ios::binary) << *c.original;
      if (c.read_only) fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    }
    const std::string name = c.profile ? "quorvel-work" : "quorvel";
    nlohmann::ordered_json entry = {{"command", TestUser::executable_shown()},
                                    {"args", nlohmann::ordered_json::array({"mcp"})}};
    if (c.profile) entry["env"] = {{"QUORVEL_BROWSER_PROFILE", "work"}};

    const RunResult run = user.run({"agent-config", "cursor", "--write"}, env);
    if (!c.merged) {
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(run.err.starts_with("Did not change " + shown + ": ")) << run.err;
      EXPECT_EQ(nlohmann::ordered_json::parse(run.out),
                nlohmann::ordered_json({{"mcpServers", {{name, entry}}}}));
      EXPECT_EQ(file_bytes(file), *c.original);
      EXPECT_FALSE(fs::exists(file + ".quorvel-backup"));
      if (c.read_only) fs::permissions(file, fs::perms::owner_all);
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with("Added \"" + name + "\" to " + shown + ".\n")) << run.out;
    EXPECT_TRUE(run.out.ends_with("If Cursor is running, restart it to load the server.\n"));
    auto merged = nlohmann::ordered_json::parse(file_bytes(file));
    EXPECT_EQ(merged.at("mcpServers").at(name), entry);
    if (c.original && !c.original->empty()) {
      EXPECT_EQ(file_bytes(file + ".quorvel-backup"), *c.original);
      auto before = nlohmann::ordered_json::parse(*c.original);
      before["mcpServers"][name] = entry;
      EXPECT_EQ(merged.dump(), before.dump());  // order and values of the rest as they were
    } else {
      EXPECT_EQ(fs::exists(file + ".quorvel-backup"), c.original.has_value());
    }
    const RunResult again = user.run({"agent-config", "cursor", "--write"}, env);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out,
              shown + " already starts this Companion as \"" + name + "\"; nothing changed.\n");
  }
}

TEST(AgentConfig, WriteIsForTheHostsConfiguredByAFile) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"agent-config", "--write"},
                                             {"agent-config", "claude", "--write"},
                                             {"agent-config", "gemini", "--write"},
                                             {"agent-config", "json", "--write"}}) {
    SCOPED_TRACE(args[1]);
    const RunResult run = run_companion(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--write edits the file of claude-desktop, vscode or cursor"),
              std::string::npos)
        << run.err;
  }
}

// The lines for an agent inside WSL, printed by the Windows build, read back by a real POSIX
// shell into the words the agent CLI must receive: the program under /mnt, whatever its folder
// holds.
TEST(AgentConfig, WslLinesRunAsPrintedInAPosixShell) {
  if (!on_windows()) GTEST_SKIP() << "printed by the Windows build";
  // Windows names cannot hold a double quote; everything else a POSIX shell acts on is there.
  const CopiedProgram program("it's $HOME `x` & Zo\xC3\xAB \xF0\x9F\x93\x81");
  const std::string path = fake_agents_path();
  const std::string exe = program.wsl_path();
  const std::vector<std::string> env = {"QUORVEL_BROWSER_PROFILE=work",
                                        "WSLENV=QUORVEL_BROWSER_PROFILE"};
  struct Case {
    std::string agent;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"claude",
       {"claude", "mcp", "add", "--scope", "user", "quorvel-work", "-e", env[0], "-e", env[1], "--",
        exe, "mcp"}},
      {"codex",
       {"codex", "mcp", "add", "quorvel-work", "--env", env[0], "--env", env[1], "--", exe, "mcp"}},
      {"gemini",
       {"gemini", "mcp", "add", "--scope", "user", "-e", env[0], "-e", env[1], "quorvel-work", exe,
        "mcp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    const RunResult printed =
        program.run({"agent-config", c.agent}, {{"QUORVEL_BROWSER_PROFILE", "work"}});
    ASSERT_EQ(printed.status, 0) << printed.err;
    const std::string heading = "inside WSL (its shell there; Windows drives under /mnt):\n";
    const std::size_t at = printed.out.find(heading);
    ASSERT_NE(at, std::string::npos) << printed.out;
    std::string line = printed.out.substr(at + heading.size());
    line = line.substr(0, line.find('\n'));
    const RunResult shell = run_program({"sh", "-c", line}, {{"PATH", path}, {"HOME", "/nowhere"}});
    ASSERT_EQ(shell.status, 0) << shell.err;
    std::string want;
    for (const std::string& word : c.words) want += word + "\n";
    EXPECT_EQ(shell.out.substr(shell.out.find('\n')), want.substr(want.find('\n')));
  }
  // wine's Z: is the Linux root: under /mnt/z is the very program.
  EXPECT_TRUE(fs::exists(exe.substr(std::string("/mnt/z").size())));
}

// The Linux build inside WSL (told by the variable WSL sets) says where the browser is before
// the commands that look for it, on standard error so that --json stays JSON.
TEST(AgentConfig, LinuxBuildInsideWslPointsToWindows) {
  if (on_windows()) GTEST_SKIP() << "the Windows build is not inside WSL";
  const TestUser user;
  const std::string note =
      "This runs inside WSL (Ubuntu), but the browser runs on Windows: register the bridge there "
      "with the Windows program (quorvel-companion.exe install-host in PowerShell). For an agent "
      "that runs here, run quorvel-companion.exe agent-config in Windows and use its lines for an "
      "agent inside WSL.\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"doctor", "--json"},
           {"status", "--json"},
           {"install-host", "--extension-id", std::string(32, 'a')}}) {
    SCOPED_TRACE(args[0]);
    const RunResult inside = user.run(args, {{"WSL_DISTRO_NAME", "Ubuntu"}});
    EXPECT_TRUE(inside.err.starts_with(note)) << inside.err;
    const RunResult outside = user.run(args, {{"WSL_DISTRO_NAME", std::nullopt}});
    EXPECT_EQ(outside.err.find("inside WSL"), std::string::npos) << outside.err;
    if (args[1] == "--json") {
      EXPECT_TRUE(nlohmann::ordered_json::accept(inside.out)) << inside.out;
    }
  }
}

}  // namespace
}  // namespace quorvel::testing
