#include "install/agent_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes/install_fakes.h"

namespace quorvel::install {
namespace {

using fakes::FakeEnvironment;
using fakes::ScratchFolder;

FolderLister listing(std::vector<std::string> names) {
  return [names](const std::string& path) {
    EXPECT_EQ(path, "C:\\Users\\ann\\AppData\\Local\\Packages");
    return names;
  };
}

const FolderLister kNoFolders = [](const std::string&) { return std::vector<std::string>{}; };

const FakeEnvironment kWindowsUser = {{"APPDATA", "C:\\Users\\ann\\AppData\\Roaming"},
                                      {"LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local"},
                                      {"USERPROFILE", "C:\\Users\\ann"}};

TEST(AgentFiles, WindowsPackagedClaudeDesktopReadsThePackageCopy) {
  struct Case {
    std::vector<std::string> folders;
    std::string want;
  };
  const Case cases[] = {
      {{}, "C:\\Users\\ann\\AppData\\Roaming\\Claude\\claude_desktop_config.json"},
      // Other packages and a bare "Claude_" are not Claude Desktop's.
      {{"Microsoft.WindowsTerminal_8wekyb3d8bbwe", "Claude_", "Claude"},
       "C:\\Users\\ann\\AppData\\Roaming\\Claude\\claude_desktop_config.json"},
      {{"Microsoft.WindowsTerminal_8wekyb3d8bbwe", "Claude_pzs8sxrjxfjjc"},
       "C:\\Users\\ann\\AppData\\Local\\Packages\\Claude_pzs8sxrjxfjjc\\LocalCache\\Roaming\\"
       "Claude\\claude_desktop_config.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const AgentFiles files =
        agent_files(kWindowsUser, platform::HostSystem::kWindows, listing(c.folders));
    EXPECT_EQ(files.claude_desktop, c.want);
    EXPECT_EQ(files.vscode, "C:\\Users\\ann\\AppData\\Roaming\\Code\\User\\mcp.json");
    EXPECT_EQ(files.cursor, "C:\\Users\\ann\\.cursor\\mcp.json");
    EXPECT_EQ(files.gemini, "C:\\Users\\ann\\.gemini\\settings.json");
  }
  const AgentFiles bare =
      agent_files(FakeEnvironment{}, platform::HostSystem::kWindows, kNoFolders);
  EXPECT_EQ(bare.claude_desktop, std::nullopt);
  EXPECT_EQ(bare.vscode, std::nullopt);
  EXPECT_EQ(bare.cursor, std::nullopt);
}

TEST(AgentFiles, LinuxFollowsHomeAndTheConfigFolder) {
  const AgentFiles plain =
      agent_files(FakeEnvironment{{"HOME", "/home/ann"}}, platform::HostSystem::kLinux, kNoFolders);
  EXPECT_EQ(plain.claude_desktop, "/home/ann/.config/Claude/claude_desktop_config.json");
  EXPECT_EQ(plain.vscode, "/home/ann/.config/Code/User/mcp.json");
  EXPECT_EQ(plain.cursor, "/home/ann/.cursor/mcp.json");
  EXPECT_EQ(plain.gemini, "/home/ann/.gemini/settings.json");
  const AgentFiles xdg =
      agent_files(FakeEnvironment{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}},
                  platform::HostSystem::kLinux, kNoFolders);
  EXPECT_EQ(xdg.vscode, "/cfg/Code/User/mcp.json");
  const AgentFiles relative =
      agent_files(FakeEnvironment{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "cfg"}},
                  platform::HostSystem::kLinux, kNoFolders);
  EXPECT_EQ(relative.vscode, "/home/ann/.config/Code/User/mcp.json");
}

const Json kEntry = {{"command", "C:\\Q\\quorvel-companion.exe"}, {"args", Json::array({"mcp"})}};

// Files as the hosts and their users write them, and what --write makes of each.
TEST(MergeServer, KeepsEverythingElseOrRefuses) {
  const std::string merged_into_other =
      "{\n  \"theme\": \"dark\",\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": "
      "\"x\"\n    },\n    \"quorvel\": {\n      \"command\": \"C:\\\\Q\\\\quorvel-companion.exe\","
      "\n      \"args\": [\n        \"mcp\"\n      ]\n    }\n  },\n  \"z\": 1\n}\n";
  struct Case {
    std::string name;
    std::optional<std::string> original;
    std::optional<std::string> want;  // nullopt: refused
  };
  const std::string fresh =
      "{\n  \"mcpServers\": {\n    \"quorvel\": {\n      \"command\": "
      "\"C:\\\\Q\\\\quorvel-companion.exe\",\n      \"args\": [\n        \"mcp\"\n      ]\n    "
      "}\n  }\n}\n";
  const Case cases[] = {
      {"missing", std::nullopt, fresh},
      {"empty", "", fresh},
      {"blank", " \n", fresh},
      {"other servers",
       "{\n  \"theme\": \"dark\",\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": "
       "\"x\"\n    }\n  },\n  \"z\": 1\n}\n",
       merged_into_other},
      {"ours with another path, kept in its place",
       "{\n  \"theme\": \"dark\",\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": "
       "\"x\"\n    },\n    \"quorvel\": {\n      \"command\": \"D:\\\\old.exe\"\n    }\n  },\n  "
       "\"z\": 1\n}\n",
       merged_into_other},
      {"tabs, CRLF and no final line feed", "{\r\n\t\"mcpServers\": {}\r\n}",
       "{\r\n\t\"mcpServers\": {\r\n\t\t\"quorvel\": {\r\n\t\t\t\"command\": "
       "\"C:\\\\Q\\\\quorvel-companion.exe\",\r\n\t\t\t\"args\": [\r\n\t\t\t\t\"mcp\"\r\n\t\t\t]"
       "\r\n\t\t}\r\n\t}\r\n}"},
      {"four spaces, non-ASCII kept", "{\n    \"name\": \"Zo\xC3\xAB\"\n}\n",
       "{\n    \"name\": \"Zo\xC3\xAB\",\n    \"mcpServers\": {\n        \"quorvel\": {\n          "
       "  "
       "\"command\": \"C:\\\\Q\\\\quorvel-companion.exe\",\n            \"args\": [\n            "
       "    \"mcp\"\n            ]\n        }\n    }\n}\n"},
      {"line comment", "{\n  // mine\n  \"a\": 1\n}\n", std::nullopt},
      {"block comment", "{\n  /* mine */\n  \"a\": 1\n}\n", std::nullopt},
      {"trailing comma", "{\n  \"a\": 1,\n}\n", std::nullopt},
      {"does not parse", "{\n  \"a\": \n", std::nullopt},
      {"an array", "[\n  1\n]\n", std::nullopt},
      {"servers not an object", "{\n  \"mcpServers\": []\n}\n", std::nullopt},
      {"an array on one line", "{\n  \"a\": [1, 2]\n}\n", std::nullopt},
      {"an escape our writer would not keep", "{\n  \"a\": \"\\u00e9\"\n}\n", std::nullopt},
      {"a number form", "{\n  \"a\": 1.50\n}\n", std::nullopt},
      {"not UTF-8", "{\n  \"a\": \"\xFF\"\n}\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto merged = merge_server(c.original, "mcpServers", "quorvel", kEntry);
    if (!c.want) {
      EXPECT_FALSE(merged.has_value()) << merged->text;
      continue;
    }
    ASSERT_TRUE(merged.has_value()) << merged.error();
    EXPECT_EQ(merged->text, *c.want);
    EXPECT_TRUE(merged->changed);
    // A second run changes nothing.
    const auto again = merge_server(merged->text, "mcpServers", "quorvel", kEntry);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_FALSE(again->changed);
    EXPECT_EQ(again->text, merged->text);
  }
  EXPECT_EQ(merge_server("{\n  // x\n}", "mcpServers", "quorvel", kEntry).error(),
            "it has comments, which rewriting it would lose");
  // A "//" inside a string is no comment.
  EXPECT_TRUE(merge_server("{\n  \"url\": \"https://x\"\n}\n", "mcpServers", "quorvel", kEntry)
                  .has_value());
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(WriteServer, BacksUpTheOriginalAndReplacesTheFile) {
  ScratchFolder folder;
  const std::string path = folder / "Claude/claude_desktop_config.json";
  // Missing: made with its folder, no backup.
  const auto made = write_server(path, "mcpServers", "quorvel", kEntry);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_TRUE(made->changed);
  EXPECT_FALSE(made->backed_up);
  EXPECT_FALSE(std::filesystem::exists(backup_path(path)));
  const std::string first = read_bytes(path);

  const auto same = write_server(path, "mcpServers", "quorvel", kEntry);
  ASSERT_TRUE(same.has_value());
  EXPECT_FALSE(same->changed);

  Json moved = kEntry;
  moved["command"] = "D:\\new.exe";
  const auto updated = write_server(path, "mcpServers", "quorvel", moved);
  ASSERT_TRUE(updated.has_value()) << updated.error();
  EXPECT_TRUE(updated->backed_up);
  EXPECT_EQ(read_bytes(backup_path(path)), first);
  EXPECT_NE(read_bytes(path).find("D:\\\\new.exe"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path + ".quorvel-new"));

  // Refused: the file and the backup stay as they were.
  const std::string backup = read_bytes(backup_path(path));
  std::ofstream(path, std::ios::binary) << "{ // mine\n}";
  EXPECT_FALSE(write_server(path, "mcpServers", "quorvel", kEntry).has_value());
  EXPECT_EQ(read_bytes(path), "{ // mine\n}");
  EXPECT_EQ(read_bytes(backup_path(path)), backup);

  std::ofstream(path, std::ios::binary) << "{}\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  const auto read_only = write_server(path, "mcpServers", "quorvel", kEntry);
  ASSERT_FALSE(read_only.has_value());
  EXPECT_EQ(read_only.error(), "the file is read-only");
  EXPECT_EQ(read_bytes(path), "{}\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace quorvel::install
