#include "install/agent_config.h"

#include <algorithm>
#include <array>
#include <vector>

#include "install/manifest.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "std_streams.h"
#include "text/hex.h"
#include "text/lossy.h"
#include "text/quoted.h"
#include "text/utf8.h"

namespace quorvel::install {
namespace {

constexpr std::array<std::string_view, 6> kAgentNames = {"claude", "codex",  "gemini",
                                                         "vscode", "cursor", "json"};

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

std::string profile_assignment(const std::string& profile) {
  return std::string(profile::kProfileVariable) + "=" + profile;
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
  std::string_view heading;
  bool is_command;  // a command line, written for the shell
  std::string (*render)(const ServerLaunch&, Shell);
};

constexpr std::array<Form, 7> kForms = {{
    {"claude", "Claude Code:", true, claude_command},
    {"codex", "Codex CLI:", true, codex_command},
    {"gemini", "Gemini CLI:", true, gemini_command},
    {"vscode", "VS Code, in .vscode/mcp.json or the user's mcp.json:", false,
     [](const ServerLaunch& launch, Shell) { return vscode_servers_json(launch); }},
    {"vscode", "VS Code, from a terminal:", true, vscode_add_command},
    {"cursor", "Cursor, an install link to open:", false,
     [](const ServerLaunch& launch, Shell) { return cursor_link(launch); }},
    {"json", "Claude Desktop, Cursor's mcp.json and other agents (mcpServers):", false,
     [](const ServerLaunch& launch, Shell) { return mcp_servers_json(launch); }},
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
  if (!launch.profile || *launch.profile == profile::kDefaultProfile)
    return std::string(kServerName);
  return std::string(kServerName) + "-" + *launch.profile;
}

std::string claude_command(const ServerLaunch& launch, Shell shell) {
  // User scope: the server is there in every project, not only in the current folder.
  std::vector<std::string> words = {"claude", "mcp", "add", "--scope", "user", server_name(launch)};
  if (launch.profile) words.insert(words.end(), {"-e", profile_assignment(*launch.profile)});
  words.insert(words.end(), {"--", launch.executable, "mcp"});
  return command_line(words, shell);
}

std::string codex_command(const ServerLaunch& launch, Shell shell) {
  std::vector<std::string> words = {"codex", "mcp", "add", server_name(launch)};
  if (launch.profile) words.insert(words.end(), {"--env", profile_assignment(*launch.profile)});
  words.insert(words.end(), {"--", launch.executable, "mcp"});
  return command_line(words, shell);
}

std::string gemini_command(const ServerLaunch& launch, Shell shell) {
  // Gemini's default scope is the current folder's project.
  std::vector<std::string> words = {"gemini", "mcp", "add", "--scope", "user"};
  if (launch.profile) words.insert(words.end(), {"-e", profile_assignment(*launch.profile)});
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

std::span<const std::string_view> agent_names() {
  return kAgentNames;
}

std::string agent_config_text(const ServerLaunch& launch, Shell shell,
                              std::optional<std::string_view> agent) {
  std::vector<const Form*> chosen;
  for (const Form& form : kForms) {
    if (!agent || form.agent == *agent) chosen.push_back(&form);
  }
  std::string out;
  if (std::ranges::any_of(chosen, &Form::is_command)) {
    out += shell == Shell::kPowerShell ? "Commands are for PowerShell.\n"
                                       : "Commands are for a POSIX shell.\n";
  }
  for (const Form* form : chosen) {
    if (!out.empty()) out += '\n';
    out += form->heading;
    out += '\n';
    out += form->render(launch, shell);
    out += '\n';
  }
  return out;
}

int agent_config_command(std::span<const std::string> args) {
  if (args.size() > 1) {
    write_error_line("quorvel-companion agent-config takes at most one agent. Known agents: " +
                     known_agents() + ".");
    return 2;
  }
  if (!args.empty() && std::ranges::find(kAgentNames, args[0]) == kAgentNames.end()) {
    write_error_line("Unknown agent: " + text::quoted(args[0]) +
                     ". Known agents: " + known_agents() + ".");
    return 2;
  }
  const auto executable = platform::executable_path();
  if (!executable) {
    write_error_line("Cannot resolve the Companion path: " +
                     platform::describe(executable.error()));
    return 1;
  }
  // A path written with U+FFFD in it would start nothing: say so instead of printing it.
  if (!text::is_valid_utf8(*executable)) {
    write_error_line("The Companion path is not Unicode text, so no agent can be given it: " +
                     text::to_text_lossy(*executable));
    return 1;
  }
  // The server reads the profile the same way; passing the name it would compute keeps the
  // printed lines free of anything a shell or a URL could take otherwise.
  const std::optional<std::string> raw = platform::get_env(profile::kProfileVariable);
  const ServerLaunch launch = {
      .executable = *executable,
      .profile = raw ? std::optional(profile::bridge_profile_from(raw)) : std::nullopt};
  const Shell shell = platform::host_system() == platform::HostSystem::kWindows ? Shell::kPowerShell
                                                                                : Shell::kPosix;
  const std::optional<std::string_view> agent =
      args.empty() ? std::nullopt : std::optional<std::string_view>(args[0]);
  return write_out(agent_config_text(launch, shell, agent)) ? 0 : 1;
}

}  // namespace quorvel::install
