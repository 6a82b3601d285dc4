#include "install/agent_config.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "ids/profile.h"
#include "install/manifest.h"
#include "install/wsl.h"
#include "platform/platform.h"
#include "platform/std_streams.h"
#include "text/hex.h"
#include "text/lossy.h"
#include "text/quoted.h"
#include "text/utf8.h"

namespace quorvel::install {
namespace {

constexpr std::array<std::string_view, 7> kAgentNames = {
    "claude", "codex", "gemini", "vscode", "cursor", "claude-desktop", "json"};

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_posix_plain(std::string_view word) {
  return !word.empty() && std::ranges::all_of(word, [](char c) {
    return is_ascii_alnum(c) || std::string_view("_./:=@%+,-").contains(c);
  });
}

// A bare word that PowerShell passes on as it is: no sigils, no numbers with a unit suffix
// (1kb), and not its own "--".
bool is_powershell_plain(std::string_view word) {
  if (word.empty() || word == "--") return false;
  const char first = word.front();
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '-')) {
    return false;
  }
  return std::ranges::all_of(
      word, [](char c) { return is_ascii_alnum(c) || std::string_view("_./:=-").contains(c); });
}

// The characters PowerShell's tokenizer takes for a single quote, in UTF-8.
constexpr std::array<std::string_view, 5> kPowerShellQuotes = {"'", "\xE2\x80\x98", "\xE2\x80\x99",
                                                               "\xE2\x80\x9A", "\xE2\x80\x9B"};

std::string powershell_quoted(std::string_view word) {
  std::string out = "'";
  for (std::size_t pos = 0; pos < word.size();) {
    const auto quote = std::ranges::find_if(
        kPowerShellQuotes, [&](std::string_view q) { return word.substr(pos).starts_with(q); });
    if (quote != kPowerShellQuotes.end()) {
      out += *quote;
      out += *quote;
      pos += quote->size();
    } else {
      out += word[pos++];
    }
  }
  return out + "'";
}

std::string posix_quoted(std::string_view word) {
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string command_line(const std::vector<std::string>& words, Shell shell) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += shell_word(word, shell);
  }
  return line;
}

// The agent's option for a variable of the server's, once for each variable it needs.
std::vector<std::string> environment_words(const ServerLaunch& launch, const std::string& option) {
  if (!launch.profile) return {};
  std::vector<std::string> words = {option,
                                    std::string(ids::kProfileVariable) + "=" + *launch.profile};
  if (launch.through_wsl) {
    words.insert(words.end(), {option, "WSLENV=" + std::string(ids::kProfileVariable)});
  }
  return words;
}

void append_hex4(std::string& out, unsigned value) {
  out += "\\u";
  text::append_hex(out, value, 4);
}

void append_ascii_string(std::string& out, std::string_view valid) {
  out += '"';
  for (std::size_t pos = 0; pos < valid.size();) {
    const char c = valid[pos];
    if (is_ascii_alnum(c) || std::string_view("._:/-").contains(c)) {
      out += c;
      ++pos;
    } else if (c == '\\') {
      // Kept readable: a path's backslashes are not special to cmd.exe.
      out += "\\\\";
      ++pos;
    } else {
      const char32_t scalar = text::decode_utf8(valid, pos);
      if (scalar > 0xFFFF) {
        const char32_t offset = scalar - 0x10000;
        append_hex4(out, 0xD800 + static_cast<unsigned>(offset >> 10));
        append_hex4(out, 0xDC00 + static_cast<unsigned>(offset & 0x3FF));
      } else {
        append_hex4(out, static_cast<unsigned>(scalar));
      }
    }
  }
  out += '"';
}

void append_ascii_json(std::string& out, const Json& value) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [name, member] : value.items()) {
      if (!first) out += ',';
      first = false;
      append_ascii_string(out, name);
      out += ':';
      append_ascii_json(out, member);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      append_ascii_json(out, value[i]);
    }
    out += ']';
  } else {
    append_ascii_string(out, value.get_ref<const std::string&>());
  }
}

std::string base64(std::string_view bytes) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      out += j <= n ? kAlphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
    }
  }
  return out;
}

// Base64's own + / = are not plain in a URL's query.
std::string percent_encoded(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '+') {
      out += "%2B";
    } else if (c == '/') {
      out += "%2F";
    } else if (c == '=') {
      out += "%3D";
    } else {
      out += c;
    }
  }
  return out;
}

Json vscode_entry(const ServerLaunch& launch) {
  Json entry = Json::object();
  entry["type"] = "stdio";
  const Json server = mcp_server_entry(launch.executable, launch.profile);
  for (const auto& [name, member] : server.items()) entry[name] = member;
  return entry;
}

std::string known_agents() {
  std::string list;
  for (const std::string_view name : kAgentNames) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

struct Form {
  std::string_view agent;
  std::string (*heading)(const AgentFiles&);
  bool is_command;  // a command line, written for the shell
  std::string (*render)(const ServerLaunch&, Shell);
  bool inside_wsl = false;  // for a POSIX shell inside WSL, printed on Windows only
};

std::string wsl_heading(std::string_view agent) {
  return std::string(agent) + " inside WSL (its shell there; Windows drives under /mnt):";
}

std::string servers_json_form(const ServerLaunch& launch, Shell) {
  return mcp_servers_json(launch);
}

constexpr std::array<Form, 12> kForms = {{
    {"claude", [](const AgentFiles&) { return std::string("Claude Code:"); }, true, claude_command},
    {"codex", [](const AgentFiles&) { return std::string("Codex CLI:"); }, true, codex_command},
    {"gemini",
     [](const AgentFiles& files) {
       return files.gemini ? "Gemini CLI (it keeps its servers in " + *files.gemini + "):"
                           : std::string("Gemini CLI:");
     },
     true, gemini_command},
    {"claude", [](const AgentFiles&) { return wsl_heading("Claude Code"); }, true, claude_command,
     true},
    {"codex", [](const AgentFiles&) { return wsl_heading("Codex CLI"); }, true, codex_command,
     true},
    {"gemini", [](const AgentFiles&) { return wsl_heading("Gemini CLI"); }, true, gemini_command,
     true},
    {"vscode",
     [](const AgentFiles& files) {
       return files.vscode ? "VS Code, in the user's mcp.json (" + *files.vscode +
                                 ") or a workspace's .vscode/mcp.json:"
                           : std::string("VS Code, in .vscode/mcp.json or the user's mcp.json:");
     },
     false, [](const ServerLaunch& launch, Shell) { return vscode_servers_json(launch); }},
    {"vscode", [](const AgentFiles&) { return std::string("VS Code, from a terminal:"); }, true,
     vscode_add_command},
    {"cursor",
     [](const AgentFiles& files) {
       return "Cursor, in " + files.cursor.value_or("its mcp.json") + ":";
     },
     false, servers_json_form},
    {"cursor", [](const AgentFiles&) { return std::string("Cursor, an install link to open:"); },
     false, [](const ServerLaunch& launch, Shell) { return cursor_link(launch); }},
    {"claude-desktop",
     [](const AgentFiles& files) {
       return "Claude Desktop, in " + files.claude_desktop.value_or("claude_desktop_config.json") +
              ":";
     },
     false, servers_json_form},
    {"json", [](const AgentFiles&) { return std::string("Other agents (mcpServers):"); }, false,
     servers_json_form},
}};

}  // namespace

std::string shell_word(std::string_view word, Shell shell) {
  if (shell == Shell::kPosix) return is_posix_plain(word) ? std::string(word) : posix_quoted(word);
  return is_powershell_plain(word) ? std::string(word) : powershell_quoted(word);
}

std::string windows_json_argument(const Json& value) {
  std::string json;
  append_ascii_json(json, value);
  // The command-line rules: backslashes count only before a double quote, where they are
  // doubled and one more escapes the quote. The text has no blank, so it needs no quotes
  // around it, and PowerShell adds none.
  std::string out;
  std::size_t backslashes = 0;
  for (const char c : json) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += c;
    backslashes = 0;
  }
  out.append(backslashes, '\\');
  return out;
}

std::string server_name(const ServerLaunch& launch) {
  if (!launch.profile || *launch.profile == ids::kDefaultProfile) return std::string(kServerName);
  return std::string(kServerName) + "-" + *launch.profile;
}

std::string claude_command(const ServerLaunch& launch, Shell shell) {
  // User scope: the server is there in every project, not only in the current folder.
  std::vector<std::string> words = {"claude", "mcp", "add", "--scope", "user", server_name(launch)};
  std::ranges::copy(environment_words(launch, "-e"), std::back_inserter(words));
  words.insert(words.end(), {"--", launch.executable, "mcp"});
  return command_line(words, shell);
}

std::string codex_command(const ServerLaunch& launch, Shell shell) {
  std::vector<std::string> words = {"codex", "mcp", "add", server_name(launch)};
  std::ranges::copy(environment_words(launch, "--env"), std::back_inserter(words));
  words.insert(words.end(), {"--", launch.executable, "mcp"});
  return command_line(words, shell);
}

std::string gemini_command(const ServerLaunch& launch, Shell shell) {
  // Gemini's default scope is the current folder's project.
  std::vector<std::string> words = {"gemini", "mcp", "add", "--scope", "user"};
  std::ranges::copy(environment_words(launch, "-e"), std::back_inserter(words));
  words.insert(words.end(), {server_name(launch), launch.executable, "mcp"});
  return command_line(words, shell);
}

std::string vscode_servers_json(const ServerLaunch& launch) {
  Json document = Json::object();
  document["servers"][server_name(launch)] = vscode_entry(launch);
  return json::write_pretty(document);
}

std::string vscode_add_command(const ServerLaunch& launch, Shell shell) {
  Json server = Json::object();
  server["name"] = server_name(launch);
  const Json entry = vscode_entry(launch);
  for (const auto& [name, member] : entry.items()) server[name] = member;
  // PowerShell hands a batch file (code.cmd) its arguments with their double quotes bare, so
  // the text it passes must already be escaped for the Windows command-line rules.
  const std::string argument =
      shell == Shell::kPowerShell ? windows_json_argument(server) : json::write_compact(server);
  return "code --add-mcp " + shell_word(argument, shell);
}

std::string cursor_link(const ServerLaunch& launch) {
  const std::string config =
      json::write_compact(mcp_server_entry(launch.executable, launch.profile));
  return "cursor://anysphere.cursor-deeplink/mcp/install?name=" + server_name(launch) +
         "&config=" + percent_encoded(base64(config));
}

std::string mcp_servers_json(const ServerLaunch& launch) {
  return json::write_pretty(mcp_servers_document(
      server_name(launch), mcp_server_entry(launch.executable, launch.profile)));
}

std::string agent_config_text(const ServerLaunch& launch, Shell shell,
                              std::optional<std::string_view> agent, const AgentFiles& files) {
  // An agent inside WSL starts the Windows program by its path under WSL's drive mounts.
  std::optional<ServerLaunch> in_wsl;
  if (shell == Shell::kPowerShell) {
    if (const auto mounted = wsl_mount_path(launch.executable)) {
      in_wsl = ServerLaunch{.executable = *mounted, .profile = launch.profile, .through_wsl = true};
    }
  }
  std::vector<const Form*> chosen;
  for (const Form& form : kForms) {
    if ((!agent || form.agent == *agent) && (!form.inside_wsl || in_wsl)) chosen.push_back(&form);
  }
  std::string out;
  if (std::ranges::any_of(chosen, &Form::is_command)) {
    out += shell == Shell::kPowerShell ? "Commands are for PowerShell.\n"
                                       : "Commands are for a POSIX shell.\n";
  }
  for (const Form* form : chosen) {
    if (!out.empty()) out += '\n';
    out += form->heading(files);
    out += '\n';
    out += form->inside_wsl ? form->render(*in_wsl, Shell::kPosix) : form->render(launch, shell);
    out += '\n';
  }
  return out;
}

namespace {

// The hosts whose file --write edits: the ones with a command of their own to add a server
// keep it (their files are theirs to manage).
struct WritableHost {
  std::string_view agent;
  std::string_view name;
  std::string_view member;
  std::optional<std::string> AgentFiles::*file;
};
constexpr std::array<WritableHost, 3> kWritableHosts = {{
    {"claude-desktop", "Claude Desktop", "mcpServers", &AgentFiles::claude_desktop},
    {"vscode", "VS Code", "servers", &AgentFiles::vscode},
    {"cursor", "Cursor", "mcpServers", &AgentFiles::cursor},
}};

std::vector<std::string> folders_inside(const std::string& path) {
  return platform::list_directories(path).value_or(std::vector<std::string>{});
}

int write_agent_file(const WritableHost& host, const ServerLaunch& launch,
                     const AgentFiles& files) {
  const std::optional<std::string>& path = files.*host.file;
  const Json entry = host.member == "servers" ? vscode_entry(launch)
                                              : mcp_server_entry(launch.executable, launch.profile);
  Json block = Json::object();
  block[std::string(host.member)][server_name(launch)] = entry;
  if (!path) {
    platform::write_error_line(
        "Cannot tell where " + std::string(host.name) +
        " keeps its servers: the variables that name the user's folders are unset.");
    (void)platform::write_out(json::write_pretty(block) + "\n");
    return 1;
  }
  const auto written = write_server(*path, host.member, server_name(launch), entry);
  if (!written) {
    platform::write_error_line("Did not change " + *path + ": " + written.error() +
                               ". Add this to it by hand, keeping what is there:");
    (void)platform::write_out(json::write_pretty(block) + "\n");
    return 1;
  }
  std::string out;
  if (!written->changed) {
    out = *path + " already starts this Companion as " + text::quoted(server_name(launch)) +
          "; nothing changed.\n";
  } else {
    out = "Added " + text::quoted(server_name(launch)) + " to " + *path + ".\n";
    if (written->backed_up) out += "The file as it was is kept in " + backup_path(*path) + ".\n";
    out += "If " + std::string(host.name) + " is running, restart it to load the server.\n";
  }
  return platform::write_out(out) ? 0 : 1;
}

}  // namespace

int agent_config_command(std::span<const std::string> args) {
  std::vector<std::string> words(args.begin(), args.end());
  const auto flag = std::ranges::find(words, "--write");
  const bool write = flag != words.end();
  if (write) words.erase(flag);
  if (words.size() > 1) {
    platform::write_error_line(
        "quorvel-companion agent-config takes at most one agent. Known agents: " + known_agents() +
        ".");
    return 2;
  }
  if (!words.empty() && std::ranges::find(kAgentNames, words[0]) == kAgentNames.end()) {
    platform::write_error_line("Unknown agent: " + text::quoted(words[0]) +
                               ". Known agents: " + known_agents() + ".");
    return 2;
  }
  const WritableHost* writable = nullptr;
  if (write) {
    for (const WritableHost& host : kWritableHosts) {
      if (!words.empty() && host.agent == words[0]) writable = &host;
    }
    if (writable == nullptr) {
      platform::write_error_line(
          "--write edits the file of claude-desktop, vscode or cursor; the other agents add a "
          "server with the command that quorvel-companion agent-config AGENT prints.");
      return 2;
    }
  }
  const auto executable = platform::executable_path();
  if (!executable) {
    platform::write_error_line("Cannot resolve the Companion path: " +
                               platform::describe(executable.error()));
    return 1;
  }
  // A path written with U+FFFD in it would start nothing: say so instead of printing it.
  if (!text::is_valid_utf8(*executable)) {
    platform::write_error_line(
        "The Companion path is not Unicode text, so no agent can be given it: " +
        text::to_text_lossy(*executable));
    return 1;
  }
  // The server reads the profile the same way; passing the name it would compute keeps the
  // printed lines free of anything a shell or a URL could take otherwise.
  const std::optional<std::string> raw = platform::get_env(ids::kProfileVariable);
  const ServerLaunch launch = {
      .executable = *executable,
      .profile = raw ? std::optional(ids::bridge_profile_from(raw)) : std::nullopt};
  const Shell shell = platform::host_system() == platform::HostSystem::kWindows ? Shell::kPowerShell
                                                                                : Shell::kPosix;
  const AgentFiles files =
      agent_files(process_environment(), platform::host_system(), folders_inside);
  if (writable != nullptr) return write_agent_file(*writable, launch, files);
  const std::optional<std::string_view> agent =
      words.empty() ? std::nullopt : std::optional<std::string_view>(words[0]);
  return platform::write_out(agent_config_text(launch, shell, agent, files)) ? 0 : 1;
}

}  // namespace quorvel::install
