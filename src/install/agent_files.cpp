#include "install/agent_files.h"

#include <algorithm>

#include "install/paths.h"
#include "text/utf8.h"

namespace quorvel::install {
namespace {

using platform::PathStyle;

std::string join(std::string base, std::initializer_list<std::string_view> names, PathStyle style) {
  for (const std::string_view name : names) base = platform::join_path(base, name, style);
  return base;
}

// A variable that names a folder: set and not empty.
std::optional<std::string> folder_variable(const Environment& environment, std::string_view name) {
  std::optional<std::string> value = environment.get(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> under(const std::optional<std::string>& base,
                                 std::initializer_list<std::string_view> names, PathStyle style) {
  if (!base) return std::nullopt;
  return join(*base, names, style);
}

constexpr std::string_view kClaudeConfig = "claude_desktop_config.json";
constexpr std::string_view kClaudePackagePrefix = "Claude_";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::optional<std::string> packaged_claude(const Environment& environment,
                                           const FolderLister& folders) {
  const auto local = folder_variable(environment, "LOCALAPPDATA");
  if (!local) return std::nullopt;
  const std::string packages = join(*local, {"Packages"}, PathStyle::kWindows);
  std::vector<std::string> names = folders(packages);
  std::erase_if(names, [](const std::string& name) {
    return !name.starts_with(kClaudePackagePrefix) || name.size() == kClaudePackagePrefix.size();
  });
  if (names.empty()) return std::nullopt;
  // One package family is published; should there be more, the choice does not depend on the
  // order the system lists them in.
  std::ranges::sort(names);
  return join(packages, {names.front(), "LocalCache", "Roaming", "Claude", kClaudeConfig},
              PathStyle::kWindows);
}

// "//" or "/*" outside a string: JSON with comments, which the JSON reader refuses and
// rewriting would drop.
bool has_comment(std::string_view text) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) {
      return true;
    }
  }
  return false;
}

// How the file is written, so that the rewritten file looks as the old one did.
struct Layout {
  std::string bom;
  int indent = 2;
  char indent_char = ' ';
  std::string newline = "\n";
  std::string ending = "\n";  // after the closing brace
};

Layout layout_of(std::string_view text) {
  Layout layout;
  if (text.starts_with(kByteOrderMark)) layout.bom = kByteOrderMark;
  if (text.find("\r\n") != std::string_view::npos) layout.newline = "\r\n";
  // The indent of the first member.
  if (const std::size_t line = text.find('\n'); line != std::string_view::npos) {
    const std::string_view next = text.substr(line + 1);
    if (!next.empty() && (next.front() == '\t' || next.front() == ' ')) {
      layout.indent_char = next.front();
      layout.indent = static_cast<int>(std::min(next.find_first_not_of(next.front()), next.size()));
    }
  }
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  layout.ending = last == std::string_view::npos ? "" : std::string(text.substr(last + 1));
  return layout;
}

std::string render(const Json& document, const Layout& layout) {
  std::string body =
      document.dump(layout.indent, layout.indent_char, false, Json::error_handler_t::replace);
  std::string out = layout.bom;
  for (const char c : body) {
    if (c == '\n') {
      out += layout.newline;
    } else {
      out += c;
    }
  }
  return out + layout.ending;
}

}  // namespace

AgentFiles agent_files(const Environment& environment, platform::HostSystem system,
                       const FolderLister& folders) {
  AgentFiles files;
  if (system == platform::HostSystem::kWindows) {
    const auto appdata = folder_variable(environment, "APPDATA");
    const auto profile = folder_variable(environment, "USERPROFILE");
    files.claude_desktop = packaged_claude(environment, folders);
    if (!files.claude_desktop) {
      files.claude_desktop = under(appdata, {"Claude", kClaudeConfig}, PathStyle::kWindows);
    }
    files.vscode = under(appdata, {"Code", "User", "mcp.json"}, PathStyle::kWindows);
    files.cursor = under(profile, {".cursor", "mcp.json"}, PathStyle::kWindows);
    files.gemini = under(profile, {".gemini", "settings.json"}, PathStyle::kWindows);
    return files;
  }
  const auto home = folder_variable(environment, "HOME");
  // The XDG rule: a relative XDG_CONFIG_HOME is ignored.
  auto config = folder_variable(environment, "XDG_CONFIG_HOME");
  if (!config || !config->starts_with('/')) config = under(home, {".config"}, PathStyle::kPosix);
  files.claude_desktop = under(config, {"Claude", kClaudeConfig}, PathStyle::kPosix);
  files.vscode = under(config, {"Code", "User", "mcp.json"}, PathStyle::kPosix);
  files.cursor = under(home, {".cursor", "mcp.json"}, PathStyle::kPosix);
  files.gemini = under(home, {".gemini", "settings.json"}, PathStyle::kPosix);
  return files;
}

std::expected<MergedFile, std::string> merge_server(std::optional<std::string_view> original,
                                                    std::string_view member,
                                                    const std::string& name, const Json& entry) {
  const std::string_view text = original.value_or("");
  if (!text::is_valid_utf8(text)) return std::unexpected(std::string("it is not UTF-8 text"));
  Layout layout = layout_of(text);
  std::string_view body = text.substr(layout.bom.size());
  Json document = Json::object();
  const bool blank = body.find_first_not_of(" \t\r\n") == std::string_view::npos;
  if (blank) {
    layout = Layout{};
  } else {
    if (has_comment(body)) {
      return std::unexpected(std::string("it has comments, which rewriting it would lose"));
    }
    auto parsed = json::parse(body);
    if (!parsed) return std::unexpected("it is not valid JSON (" + parsed.error() + ")");
    if (!parsed->is_object()) return std::unexpected(std::string("it does not hold a JSON object"));
    document = std::move(*parsed);
    // The rewritten file must differ only by our server: a file that our writer would lay out
    // otherwise (arrays on one line, escapes, number forms, spacing) is left to its author.
    if (render(document, layout) != text) {
      return std::unexpected(
          std::string("rewriting it would change how its other settings are written"));
    }
  }
  if (document.contains(member) && !document[std::string(member)].is_object()) {
    return std::unexpected("its \"" + std::string(member) + "\" member is not an object");
  }
  Json& servers = document[std::string(member)];
  if (servers.is_null()) servers = Json::object();
  if (servers.contains(name) && servers[name] == entry) {
    return MergedFile{std::string(text), false};
  }
  servers[name] = entry;
  return MergedFile{render(document, layout), true};
}

std::string backup_path(const std::string& path) {
  return path + ".quorvel-backup";
}

std::expected<WrittenFile, std::string> write_server(const std::string& path,
                                                     std::string_view member,
                                                     const std::string& name, const Json& entry) {
  std::optional<std::string> original;
  if (platform::path_exists(path)) {
    if (platform::is_read_only(path)) return std::unexpected(std::string("the file is read-only"));
    auto bytes = platform::read_file(path);
    if (!bytes) return std::unexpected("cannot read it: " + platform::describe(bytes.error()));
    original = std::move(*bytes);
  }
  auto merged = merge_server(original, member, name, entry);
  if (!merged) return std::unexpected(std::move(merged.error()));
  if (!merged->changed) return WrittenFile{};
  auto replace = [](const std::string& target,
                    std::string_view bytes) -> std::expected<void, std::string> {
    const std::string temporary = target + ".quorvel-new";
    if (auto written = platform::write_file(temporary, bytes); !written) {
      return std::unexpected(platform::describe(written.error()));
    }
    if (auto renamed = platform::rename_replacing(temporary, target); !renamed) {
      (void)platform::remove_file(temporary);
      return std::unexpected(platform::describe(renamed.error()));
    }
    return {};
  };
  if (original) {
    if (auto saved = replace(backup_path(path), *original); !saved) {
      return std::unexpected("cannot keep a backup of it: " + saved.error());
    }
  } else if (auto made = platform::create_directories(
                 install::parent_folder(path, platform::native_path_style()));
             !made) {
    return std::unexpected("cannot make its folder: " + platform::describe(made.error()));
  }
  if (auto written = replace(path, merged->text); !written) {
    return std::unexpected("cannot write it: " + written.error());
  }
  return WrittenFile{.changed = true, .backed_up = original.has_value()};
}

}  // namespace quorvel::install
