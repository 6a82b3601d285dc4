#include "install/agent_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::install {
namespace {

// What a shell makes of a printed line, read by rules written here from the shells' manuals,
// independently of the code under test: the words a program receives.

// POSIX: blanks separate; '…' is literal; a backslash outside quotes takes the next
// character literally.
std::vector<std::string> posix_words(std::string_view line) {
  std::vector<std::string> words;
  std::optional<std::string> word;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ') {
      if (word) words.push_back(*word);
      word.reset();
    } else if (c == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      EXPECT_NE(end, std::string_view::npos) << line;
      word = word.value_or("") + std::string(line.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '\\') {
      word = word.value_or("") + line[++i];
    } else {
      EXPECT_EQ(std::string_view("\"$`|&;<>()*?[]#~!{}").find(c), std::string_view::npos)
          << "a bare shell character in " << line;
      word = word.value_or("") + c;
    }
  }
  if (word) words.push_back(*word);
  return words;
}

// PowerShell: blanks separate; '…' is literal, any of its five single-quote characters
// doubled stands for itself; a bare "--" is PowerShell's own and never reaches the program.
std::vector<std::string> powershell_words(std::string_view line) {
  const std::vector<std::string_view> quotes = {"'", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A",
                                                "\xE2\x80\x9B"};
  auto quote_at = [&](std::size_t i) -> std::size_t {
    for (const std::string_view q : quotes) {
      if (line.substr(i).starts_with(q)) return q.size();
    }
    return 0;
  };
  std::vector<std::string> words;
  std::optional<std::string> word;
  bool bare_only = true;
  auto finish = [&] {
    if (word && !(bare_only && *word == "--")) words.push_back(*word);
    word.reset();
    bare_only = true;
  };
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == ' ') {
      finish();
      ++i;
    } else if (const std::size_t open = quote_at(i); open > 0) {
      bare_only = false;
      std::string text;
      i += open;
      while (true) {
        EXPECT_LT(i, line.size()) << "unterminated quote in " << line;
        if (i >= line.size()) break;
        if (const std::size_t q = quote_at(i); q > 0) {
          if (const std::size_t again = quote_at(i + q); again > 0) {
            text += line.substr(i, q);
            i += q + again;
            continue;
          }
          i += q;
          break;
        }
        text += line[i++];
      }
      word = word.value_or("") + text;
    } else {
      EXPECT_EQ(std::string_view("\"$`|&;<>(){}@,#").find(line[i]), std::string_view::npos)
          << "a bare PowerShell character in " << line;
      word = word.value_or("") + line[i++];
    }
  }
  finish();
  return words;
}

// How a Windows program splits its command line (one argument here): backslashes count only
// before a double quote; 2n of them and a quote give n and toggle quoting, 2n+1 give n and a
// literal quote.
std::string windows_argument(std::string_view text) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t backslashes = 0;
    while (i < text.size() && text[i] == '\\') {
      ++backslashes;
      ++i;
    }
    if (i < text.size() && text[i] == '"') {
      out.append(backslashes / 2, '\\');
      if (backslashes % 2 == 1) {
        out += '"';
      } else {
        quoted = !quoted;
      }
      ++i;
    } else {
      out.append(backslashes, '\\');
      if (i < text.size()) {
        EXPECT_TRUE(quoted || text[i] != ' ') << "a blank splits " << text;
        out += text[i++];
      }
    }
  }
  return out;
}

std::string base64_decoded(std::string_view text) {
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    bits = (bits << 6) | static_cast<unsigned>(alphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

Json parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Json());
}

// A path with blanks, both kinds of quote, letters outside ASCII (one outside the BMP) and
// characters that cmd.exe or a POSIX shell would act on.
const std::string kPosixPath =
    "/home/zo\xC3\xAB/Quorvel Tools/it's $HOME & \xF0\x9F\x93\x81/quorvel-companion";
const std::string kWindowsPath =
    "C:\\Users\\Zo\xC3\xAB O\xE2\x80\x99"
    "Brien\\it's 100% & ^\xF0\x9F\x93\x81\\quorvel-companion.exe";

struct Launch {
  std::string name;
  ServerLaunch launch;
  Shell shell;
};

std::vector<Launch> launches() {
  return {
      {"POSIX", {kPosixPath, std::nullopt}, Shell::kPosix},
      {"POSIX, a profile", {kPosixPath, "work"}, Shell::kPosix},
      {"PowerShell", {kWindowsPath, std::nullopt}, Shell::kPowerShell},
      {"PowerShell, a profile", {kWindowsPath, "work"}, Shell::kPowerShell},
  };
}

std::vector<std::string> words_of(std::string_view line, Shell shell) {
  return shell == Shell::kPosix ? posix_words(line) : powershell_words(line);
}

// The entry every JSON form must come back to: what starts the server.
void expect_starts_server(const Json& entry, const ServerLaunch& launch) {
  EXPECT_EQ(entry.at("command"), launch.executable);
  EXPECT_EQ(entry.at("args"), Json::array({"mcp"}));
  if (launch.profile) {
    EXPECT_EQ(entry.at("env"), Json({{"QUORVEL_BROWSER_PROFILE", *launch.profile}}));
  } else {
    EXPECT_FALSE(entry.contains("env"));
  }
}

TEST(ShellWord, QuotesOnlyWhatTheShellWouldTouch) {
  struct Case {
    std::string_view word;
    Shell shell;
    std::string_view want;
  };
  const Case cases[] = {
      {"plain-word_1.0", Shell::kPosix, "plain-word_1.0"},
      {"KEY=value", Shell::kPosix, "KEY=value"},
      {"--", Shell::kPosix, "--"},
      {"", Shell::kPosix, "''"},
      {"a b", Shell::kPosix, "'a b'"},
      {"it's", Shell::kPosix, "'it'\\''s'"},
      {"zo\xC3\xAB", Shell::kPosix, "'zo\xC3\xAB'"},
      {"$HOME", Shell::kPosix, "'$HOME'"},
      {"plain-word_1.0", Shell::kPowerShell, "plain-word_1.0"},
      {"--scope", Shell::kPowerShell, "--scope"},
      {"--", Shell::kPowerShell, "'--'"},
      {"", Shell::kPowerShell, "''"},
      {"1kb", Shell::kPowerShell, "'1kb'"},
      {"a,b", Shell::kPowerShell, "'a,b'"},
      {"C:\\Tools\\a.exe", Shell::kPowerShell, "'C:\\Tools\\a.exe'"},
      {"it's", Shell::kPowerShell, "'it''s'"},
      {"O\xE2\x80\x99"
       "Brien",
       Shell::kPowerShell,
       "'O\xE2\x80\x99\xE2\x80\x99"
       "Brien'"},
      {"$env:X", Shell::kPowerShell, "'$env:X'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(shell_word(c.word, c.shell), c.want);
  }
}

TEST(AgentConfig, CommandLinesReadAsTheIntendedWords) {
  for (const Launch& l : launches()) {
    SCOPED_TRACE(l.name);
    const std::string name = l.launch.profile ? "quorvel-work" : "quorvel";
    std::vector<std::string> env;
    if (l.launch.profile) env = {"QUORVEL_BROWSER_PROFILE=work"};
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
      head.insert(head.end(), tail.begin(), tail.end());
      return head;
    };
    const std::vector<std::string> claude_env =
        env.empty() ? env : std::vector<std::string>{"-e", env[0]};
    const std::vector<std::string> codex_env =
        env.empty() ? env : std::vector<std::string>{"--env", env[0]};
    // PowerShell drops a bare "--" on the way to the program; the word must still arrive.
    EXPECT_EQ(words_of(claude_command(l.launch, l.shell), l.shell),
              with(with({"claude", "mcp", "add", "--scope", "user", name}, claude_env),
                   {"--", l.launch.executable, "mcp"}));
    EXPECT_EQ(
        words_of(codex_command(l.launch, l.shell), l.shell),
        with(with({"codex", "mcp", "add", name}, codex_env), {"--", l.launch.executable, "mcp"}));
    EXPECT_EQ(words_of(gemini_command(l.launch, l.shell), l.shell),
              with(with({"gemini", "mcp", "add", "--scope", "user"}, claude_env),
                   {name, l.launch.executable, "mcp"}));
  }
}

TEST(AgentConfig, CommandLinesAsPrinted) {
  const ServerLaunch posix = {kPosixPath, std::nullopt};
  EXPECT_EQ(claude_command(posix, Shell::kPosix),
            "claude mcp add --scope user quorvel -- '/home/zo\xC3\xAB/Quorvel Tools/it'\\''s $HOME "
            "& \xF0\x9F\x93\x81/quorvel-companion' mcp");
  const ServerLaunch windows = {"C:\\Program Files\\Quorvel\\quorvel-companion.exe", "work"};
  EXPECT_EQ(codex_command(windows, Shell::kPowerShell),
            "codex mcp add quorvel-work --env QUORVEL_BROWSER_PROFILE=work '--' 'C:\\Program "
            "Files\\Quorvel\\quorvel-companion.exe' mcp");
  EXPECT_EQ(vscode_add_command(windows, Shell::kPowerShell),
            "code --add-mcp "
            "'{\\\"name\\\":\\\"quorvel-work\\\",\\\"type\\\":\\\"stdio\\\",\\\"command\\\":"
            "\\\"C:\\\\Program\\u0020Files\\\\Quorvel\\\\quorvel-companion.exe\\\",\\\"args\\\":["
            "\\\"mcp\\\"],\\\"env\\\":{\\\"QUORVEL_BROWSER_PROFILE\\\":\\\"work\\\"}}'");
}

TEST(AgentConfig, EveryJsonFormStartsTheSameServer) {
  for (const Launch& l : launches()) {
    SCOPED_TRACE(l.name);
    const std::string name = l.launch.profile ? "quorvel-work" : "quorvel";

    const Json plain = parsed(mcp_servers_json(l.launch));
    ASSERT_EQ(plain.at("mcpServers").size(), 1u);
    expect_starts_server(plain.at("mcpServers").at(name), l.launch);

    const Json servers = parsed(vscode_servers_json(l.launch));
    ASSERT_EQ(servers.at("servers").size(), 1u);
    EXPECT_EQ(servers.at("servers").at(name).at("type"), "stdio");
    expect_starts_server(servers.at("servers").at(name), l.launch);

    const std::vector<std::string> code = words_of(vscode_add_command(l.launch, l.shell), l.shell);
    ASSERT_EQ(code.size(), 3u);
    EXPECT_EQ(code[0], "code");
    EXPECT_EQ(code[1], "--add-mcp");
    const Json added = parsed(l.shell == Shell::kPowerShell ? windows_argument(code[2]) : code[2]);
    EXPECT_EQ(added.at("name"), name);
    EXPECT_EQ(added.at("type"), "stdio");
    expect_starts_server(added, l.launch);

    const std::string link = cursor_link(l.launch);
    const std::string prefix =
        "cursor://anysphere.cursor-deeplink/mcp/install?name=" + name + "&config=";
    ASSERT_TRUE(link.starts_with(prefix)) << link;
    const std::string config = link.substr(prefix.size());
    EXPECT_EQ(config.find_first_of("+/= &?#"), std::string::npos) << config;
    expect_starts_server(parsed(base64_decoded(percent_decoded(config))), l.launch);
  }
}

TEST(WindowsJsonArgument, ArrivesWholeAndGivesCmdNothingToRead) {
  const std::vector<std::string> values = {
      "C:\\",          "C:\\a\\\"b",       "a \"b\" c", "100% & ^x! <y> |z| (w)",
      "'\xE2\x80\x99", "\xF0\x9F\x93\x81", "\t\n",      ""};
  for (const std::string& text : values) {
    SCOPED_TRACE(text);
    const Json value = {{"k", text}, {"list", Json::array({text, "mcp"})}};
    const std::string argument = windows_json_argument(value);
    EXPECT_EQ(argument.find_first_of(" \t\r\n&|<>^%!()'"), std::string::npos) << argument;
    EXPECT_TRUE(std::ranges::all_of(argument, [](char c) { return c > 0x20 && c < 0x7F; }))
        << argument;
    EXPECT_EQ(parsed(windows_argument(argument)), value);
  }
}

TEST(AgentConfig, NameCarriesAProfileOtherThanTheDefault) {
  EXPECT_EQ(server_name({"/x", std::nullopt}), "quorvel");
  EXPECT_EQ(server_name({"/x", "default"}), "quorvel");
  EXPECT_EQ(server_name({"/x", "Work_2"}), "quorvel-Work_2");
}

// On Windows each command-line agent gets a line for its shell inside WSL, naming the program
// under WSL's mount of its drive; the profile travels through WSLENV.
TEST(AgentConfig, LinesForAnAgentInsideWsl) {
  for (const std::optional<std::string>& profile :
       std::vector<std::optional<std::string>>{std::nullopt, "work"}) {
    SCOPED_TRACE(profile.value_or("no profile"));
    const ServerLaunch launch = {kWindowsPath, profile};
    const std::string mounted =
        "/mnt/c/Users/Zo\xC3\xAB O\xE2\x80\x99"
        "Brien/it's 100% & ^\xF0\x9F\x93\x81/quorvel-companion.exe";
    const std::string name = profile ? "quorvel-work" : "quorvel";
    std::vector<std::string> env;
    if (profile) env = {"QUORVEL_BROWSER_PROFILE=work", "WSLENV=QUORVEL_BROWSER_PROFILE"};
    const std::string text = agent_config_text(launch, Shell::kPowerShell, std::nullopt, {});
    struct Want {
      std::string heading;
      std::string option;
      std::vector<std::string> head;
      std::vector<std::string> tail;
    };
    const std::vector<Want> wants = {
        {"Claude Code",
         "-e",
         {"claude", "mcp", "add", "--scope", "user", name},
         {"--", mounted, "mcp"}},
        {"Codex CLI", "--env", {"codex", "mcp", "add", name}, {"--", mounted, "mcp"}},
        {"Gemini CLI", "-e", {"gemini", "mcp", "add", "--scope", "user"}, {name, mounted, "mcp"}},
    };
    for (const Want& want : wants) {
      const std::string heading =
          "\n\n" + want.heading + " inside WSL (its shell there; Windows drives under /mnt):\n";
      const std::size_t at = text.find(heading);
      ASSERT_NE(at, std::string::npos) << heading << text;
      const std::size_t start = at + heading.size();
      const std::string line = text.substr(start, text.find('\n', start) - start);
      std::vector<std::string> words = want.head;
      for (const std::string& assignment : env)
        words.insert(words.end(), {want.option, assignment});
      words.insert(words.end(), want.tail.begin(), want.tail.end());
      EXPECT_EQ(posix_words(line), words) << line;
    }
  }
  // Not on a drive: no line WSL could start.
  const std::string share =
      agent_config_text({"\\\\server\\q.exe", std::nullopt}, Shell::kPowerShell, std::nullopt, {});
  EXPECT_EQ(share.find("inside WSL"), std::string::npos);
  EXPECT_EQ(agent_config_text({kPosixPath, std::nullopt}, Shell::kPosix, std::nullopt, {})
                .find("inside WSL"),
            std::string::npos);
}

TEST(AgentConfig, PrintsOneAgentOrAll) {
  const ServerLaunch launch = {"/usr/bin/quorvel-companion", std::nullopt};
  const AgentFiles files = {.claude_desktop = "/h/.config/Claude/claude_desktop_config.json",
                            .vscode = "/h/.config/Code/User/mcp.json",
                            .cursor = "/h/.cursor/mcp.json",
                            .gemini = "/h/.gemini/settings.json"};
  const std::string all = agent_config_text(launch, Shell::kPosix, std::nullopt, files);
  EXPECT_TRUE(all.starts_with("Commands are for a POSIX shell.\n\nClaude Code:\nclaude mcp add"))
      << all;
  std::size_t at = 0;
  for (const std::string_view heading :
       {"\n\nCodex CLI:\ncodex ",
        "\n\nGemini CLI (it keeps its servers in /h/.gemini/settings.json):\ngemini ",
        "\n\nVS Code, in the user's mcp.json (/h/.config/Code/User/mcp.json) or a workspace's "
        ".vscode/mcp.json:\n{\n  \"servers\"",
        "\n\nVS Code, from a terminal:\ncode --add-mcp ",
        "\n\nCursor, in /h/.cursor/mcp.json:\n{\n  \"mcpServers\"",
        "\n\nCursor, an install link to open:\ncursor://",
        "\n\nClaude Desktop, in /h/.config/Claude/claude_desktop_config.json:\n{\n  \"mcpServers\"",
        "\n\nOther agents (mcpServers):\n{\n"}) {
    const std::size_t found = all.find(heading, at);
    EXPECT_NE(found, std::string::npos) << heading;
    if (found != std::string::npos) at = found;
  }
  EXPECT_TRUE(all.ends_with("}\n"));

  EXPECT_EQ(agent_config_text(launch, Shell::kPowerShell, "codex", files),
            "Commands are for PowerShell.\n\nCodex CLI:\n" +
                codex_command(launch, Shell::kPowerShell) + "\n");
  // No command line among them: no word about the shell.
  EXPECT_EQ(agent_config_text(launch, Shell::kPosix, "claude-desktop", files),
            "Claude Desktop, in /h/.config/Claude/claude_desktop_config.json:\n" +
                mcp_servers_json(launch) + "\n");
  // Without the user's folders the hosts are still named, without a path.
  EXPECT_EQ(agent_config_text(launch, Shell::kPosix, "claude-desktop", {}),
            "Claude Desktop, in claude_desktop_config.json:\n" + mcp_servers_json(launch) + "\n");
  EXPECT_TRUE(agent_config_text(launch, Shell::kPosix, "gemini", {})
                  .starts_with("Commands are for a POSIX shell.\n\nGemini CLI:\ngemini "));
  const std::string vscode = agent_config_text(launch, Shell::kPosix, "vscode", files);
  EXPECT_TRUE(vscode.starts_with("Commands are for a POSIX shell.\n\nVS Code, in")) << vscode;
  EXPECT_EQ(vscode.find("Claude"), std::string::npos);
  for (const std::string_view name :
       {"claude", "codex", "gemini", "vscode", "cursor", "claude-desktop", "json"}) {
    EXPECT_FALSE(agent_config_text(launch, Shell::kPosix, name, files).empty()) << name;
  }
}

}  // namespace
}  // namespace quorvel::install
