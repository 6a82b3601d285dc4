// The files that the agent hosts configured by a file read on this computer, and the merge
// that puts our server in one of them while every other setting stays as it was written.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/environment.h"
#include "json/json.h"
#include "platform/platform.h"

namespace quorvel::install {

// The user-level file of each host; nullopt when the variables it rests on are unset.
struct AgentFiles {
  std::optional<std::string> claude_desktop;
  std::optional<std::string> vscode;  // the user profile's mcp.json
  std::optional<std::string> cursor;
  std::optional<std::string> gemini;
};

// The names of the folders directly inside a folder (none when it cannot be read).
using FolderLister = std::function<std::vector<std::string>(const std::string&)>;

// Where each host reads its servers on `system`. Claude Desktop installed as a packaged app
// (a folder "Claude_*" in %LOCALAPPDATA%\Packages) reads the copy Windows keeps for the
// package; %APPDATA%\Claude is what the classic installer's app reads.
[[nodiscard]] AgentFiles agent_files(const Environment& environment, platform::HostSystem system,
                                     const FolderLister& folders);

// The file as it should be: `original` (nullopt when there is no file) with `name` set to
// `entry` in its `member` object, every other member kept in order, value and layout.
struct MergedFile {
  std::string text;
  bool changed = false;
};
// The error says why the file cannot be rewritten without loss: not UTF-8, comments, not JSON,
// not an object, a layout our writer would not reproduce.
[[nodiscard]] std::expected<MergedFile, std::string> merge_server(
    std::optional<std::string_view> original, std::string_view member, const std::string& name,
    const Json& entry);

// Puts the server in the file at `path` (a missing file and its folders are made). The original
// bytes go to backup_path(path) first, then the new file replaces the old in one rename, so a
// crash leaves either file whole. A read-only file, or one merge_server refuses, is not touched.
struct WrittenFile {
  bool changed = false;
  bool backed_up = false;  // false when there was no file before
};
[[nodiscard]] std::expected<WrittenFile, std::string> write_server(const std::string& path,
                                                                   std::string_view member,
                                                                   const std::string& name,
                                                                   const Json& entry);

[[nodiscard]] std::string backup_path(const std::string& path);

}  // namespace quorvel::install
