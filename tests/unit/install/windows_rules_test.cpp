#include "install/windows_rules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "fakes/install_fakes.h"

namespace quorvel::install {
namespace {

using fakes::FakeEnvironment;
using fakes::FakeRegistry;
using fakes::ScratchFolder;

const BrowserSpec& browser(std::string_view id) {
  return *find_browser(id);
}

// On Linux a Windows path joined below "<folder>/" is one file name with backslashes in it.
void touch(const std::string& path) {
  std::ofstream(path).put('x');
}

TEST(WindowsRules, InstallationByProgramFoldersThenTheUserKey) {
  ScratchFolder scratch;
  const std::string local = scratch / "local/";
  const std::string program_files = scratch / "pf/";
  const std::string program_files_x86 = scratch / "pf86/";
  for (const std::string& folder : {local, program_files, program_files_x86}) {
    std::filesystem::create_directories(folder);
  }
  touch(program_files_x86 + "Google\\Chrome\\Application\\chrome.exe");
  touch(local + "Chromium\\Application\\chromium.exe");
  // A directory at the candidate counts as much as a file.
  std::filesystem::create_directories(program_files +
                                      "BraveSoftware\\Brave-Browser\\Application\\brave.exe");

  FakeEnvironment all_roots{{"LOCALAPPDATA", local},
                            {"PROGRAMFILES", program_files},
                            {"PROGRAMFILES(X86)", program_files_x86}};
  FakeRegistry registry;
  registry.keys = {"Software\\Microsoft\\Edge"};

  struct Case {
    const char* name;
    const FakeEnvironment environment;
    std::string_view id;
    bool want;
  };
  const Case cases[] = {
      {"chrome under PROGRAMFILES(X86) only", all_roots, "chrome", true},
      {"chromium under LOCALAPPDATA", all_roots, "chromium", true},
      {"brave as a directory under PROGRAMFILES", all_roots, "brave", true},
      {"edge by its HKCU key only", all_roots, "edge", true},
      {"chrome with PROGRAMFILES(X86) unset",
       {{"LOCALAPPDATA", local}, {"PROGRAMFILES", program_files}},
       "chrome",
       false},
      {"edge with no variable at all", {}, "edge", true},
      {"chrome with no variable and no key", {}, "chrome", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowsRules rules(c.environment, registry);
    EXPECT_EQ(rules.is_browser_installed(browser(c.id)), c.want);
  }
  // Machine-wide keys are never asked for: with only other keys present, nothing is found.
  FakeRegistry other_keys;
  other_keys.keys = {"Software\\Microsoft\\EdgeUpdate", "SOFTWARE\\Google\\Chrome\\x"};
  const FakeEnvironment nothing;
  EXPECT_FALSE(WindowsRules(nothing, other_keys).is_browser_installed(browser("edge")));
}

// Chrome's channels, Vivaldi and Opera read Chrome's key, Edge's channels Edge's: each is found
// as its family's installation, without the family's own build, and named by the doctor.
TEST(WindowsRules, ChannelsAndForksAreTheirFamilysInstallation) {
  struct Case {
    const char* root;  // the variable the installer's folder is below
    std::string executable;
    std::string_view id;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"PROGRAMFILES", "Google\\Chrome Beta\\Application\\chrome.exe", "chrome", {"Beta"}},
      {"PROGRAMFILES(X86)", "Google\\Chrome Dev\\Application\\chrome.exe", "chrome", {"Dev"}},
      {"LOCALAPPDATA", "Google\\Chrome SxS\\Application\\chrome.exe", "chrome", {"Canary"}},
      {"LOCALAPPDATA", "Vivaldi\\Application\\vivaldi.exe", "chrome", {"Vivaldi"}},
      {"LOCALAPPDATA", "Programs\\Opera\\opera.exe", "chrome", {"Opera"}},
      {"PROGRAMFILES", "Opera\\opera.exe", "chrome", {"Opera"}},
      {"LOCALAPPDATA", "Programs\\Opera GX\\opera.exe", "chrome", {"Opera GX"}},
      {"PROGRAMFILES(X86)", "Microsoft\\Edge Beta\\Application\\msedge.exe", "edge", {"Beta"}},
      {"PROGRAMFILES(X86)", "Microsoft\\Edge Dev\\Application\\msedge.exe", "edge", {"Dev"}},
      {"LOCALAPPDATA", "Microsoft\\Edge SxS\\Application\\msedge.exe", "edge", {"Canary"}},
  };
  FakeRegistry registry;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable);
    ScratchFolder scratch;
    FakeEnvironment environment;
    for (const char* root : {"LOCALAPPDATA", "PROGRAMFILES", "PROGRAMFILES(X86)"}) {
      environment.values_[root] = scratch / (std::string(root) + "/");
      std::filesystem::create_directories(environment.values_[root]);
    }
    touch(environment.values_[c.root] + c.executable);
    const WindowsRules rules(environment, registry);
    for (const BrowserSpec& spec : kSupportedBrowsers) {
      SCOPED_TRACE(spec.id);
      EXPECT_EQ(rules.is_browser_installed(spec), spec.id == c.id);
      EXPECT_EQ(rules.editions_seen(spec), spec.id == c.id ? c.seen : std::vector<std::string>{});
    }
    // The family's one key serves it.
    EXPECT_EQ(places_to_write(rules, browser(c.id)),
              std::vector<std::string>{rules.registration_key(browser(c.id))});
  }

  // Beside the family's own build it is named after it; the row's key alone names nothing.
  ScratchFolder scratch;
  const FakeEnvironment environment{{"LOCALAPPDATA", scratch / ""}};
  touch(scratch / "Google\\Chrome\\Application\\chrome.exe");
  touch(scratch / "Google\\Chrome SxS\\Application\\chrome.exe");
  FakeRegistry with_key;
  with_key.keys = {"Software\\Microsoft\\Edge"};
  const WindowsRules rules(environment, with_key);
  EXPECT_EQ(rules.editions_seen(browser("chrome")), (std::vector<std::string>{"stable", "Canary"}));
  EXPECT_TRUE(rules.is_browser_installed(browser("edge")));
  EXPECT_EQ(rules.editions_seen(browser("edge")), std::vector<std::string>{});
}

TEST(WindowsRules, EmptyLocalAppDataIsARelativeRoot) {
  ScratchFolder scratch;
  const std::string previous = std::filesystem::current_path();
  ASSERT_EQ(::chdir(scratch.path().c_str()), 0);
  touch("Microsoft\\Edge\\Application\\msedge.exe");
  FakeRegistry registry;
  const FakeEnvironment environment{{"LOCALAPPDATA", ""}};
  const WindowsRules rules(environment, registry);
  const bool edge = rules.is_browser_installed(browser("edge"));
  const bool chrome = rules.is_browser_installed(browser("chrome"));
  ASSERT_EQ(::chdir(previous.c_str()), 0);
  EXPECT_TRUE(edge);
  EXPECT_FALSE(chrome);
  EXPECT_EQ(rules.manifest_path(), "Quorvel\\NativeMessagingHosts\\com.quorvel.review_bridge.json");
}

TEST(WindowsRules, ManifestPath) {
  struct Case {
    const char* name;
    FakeEnvironment environment;
    std::string want;
  };
  const Case cases[] = {
      {"LOCALAPPDATA",
       {{"LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local"}, {"USERPROFILE", "D:\\elsewhere"}},
       "C:\\Users\\ann\\AppData\\Local\\Quorvel\\NativeMessagingHosts\\com.quorvel.review_bridge."
       "json"},
      {"LOCALAPPDATA ending in a separator",
       {{"LOCALAPPDATA", "C:\\L/"}},
       "C:\\L/Quorvel\\NativeMessagingHosts\\com.quorvel.review_bridge.json"},
      {"USERPROFILE fallback, mixed separators kept",
       {{"USERPROFILE", "C:\\Users\\ann"}},
       "C:\\Users\\ann\\AppData/"
       "Local\\Quorvel\\NativeMessagingHosts\\com.quorvel.review_bridge.json"},
      {"USERPROFILE before HOME",
       {{"USERPROFILE", "C:\\Users\\ann"}, {"HOME", "/home/ann"}},
       "C:\\Users\\ann\\AppData/"
       "Local\\Quorvel\\NativeMessagingHosts\\com.quorvel.review_bridge.json"},
      {"HOME fallback",
       {{"HOME", "/home/ann"}},
       "/home/ann\\AppData/Local\\Quorvel\\NativeMessagingHosts\\com.quorvel.review_bridge.json"},
      {"empty USERPROFILE counts as set",
       {{"USERPROFILE", ""}, {"HOME", "/home/ann"}},
       "AppData/Local\\Quorvel\\NativeMessagingHosts\\com.quorvel.review_bridge.json"},
      {"nothing set", {}, "com.quorvel.review_bridge.json"},
  };
  FakeRegistry registry;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WindowsRules(c.environment, registry).manifest_path(), c.want);
  }
}

TEST(WindowsRules, OneRegistryValuePerBrowserNamingTheSharedManifest) {
  FakeRegistry registry;
  const FakeEnvironment nothing;
  WindowsRules rules(nothing, registry);
  const std::pair<std::string_view, std::string_view> keys[] = {
      {"chrome", "Software\\Google\\Chrome\\NativeMessagingHosts\\com.quorvel.review_bridge"},
      {"edge", "Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.quorvel.review_bridge"},
      {"brave",
       "Software\\BraveSoftware\\Brave-Browser\\NativeMessagingHosts\\com.quorvel.review_bridge"},
      {"chromium", "Software\\Chromium\\NativeMessagingHosts\\com.quorvel.review_bridge"},
  };
  for (const auto& [id, key] : keys) {
    SCOPED_TRACE(id);
    EXPECT_EQ(rules.registration_key(browser(id)), key);
  }

  const std::string key = rules.registration_key(browser("chrome"));
  ASSERT_TRUE(rules.write_registration(key, "C:\\a\\m.json"));
  EXPECT_EQ(rules.read_registration(key), "C:\\a\\m.json");
  // The registry holds Unicode: an unpaired surrogate from the environment becomes U+FFFD.
  ASSERT_TRUE(rules.write_registration(key, "C:\\\xED\xA0\x80x\\m.json"));
  EXPECT_EQ(registry.values[key], "C:\\\xEF\xBF\xBDx\\m.json");
  ASSERT_TRUE(rules.delete_registration(key));
  EXPECT_EQ(rules.read_registration(key), std::nullopt);

  registry.write_error = "Access denied. (0x80070005)";
  EXPECT_EQ(rules.write_registration(key, "C:\\m.json").error(), "Access denied. (0x80070005)");
}

TEST(WindowsRules, ForEveryUserTheMachineHiveAndAManifestBesideTheProgram) {
  FakeRegistry registry;
  const FakeEnvironment environment{{"PROGRAMFILES", "C:\\Program Files"},
                                    {"PROGRAMFILES(X86)", "C:\\Program Files (x86)"}};
  const std::string program = "C:\\Program Files\\Quorvel Companion\\quorvel-companion.exe";
  WindowsRules rules(environment, registry, Scope::kMachine, program);
  EXPECT_EQ(rules.scope(), Scope::kMachine);
  EXPECT_EQ(rules.manifest_path(),
            "C:\\Program Files\\Quorvel Companion\\com.quorvel.review_bridge.json");

  const std::string key = rules.registration_key(browser("chrome"));
  ASSERT_TRUE(rules.write_registration(key, rules.manifest_path()));
  // Written in the machine hive's 64-bit view, nothing for this user.
  EXPECT_TRUE(registry.values.contains("HKLM\\" + key));
  EXPECT_FALSE(registry.values.contains(key));
  EXPECT_EQ(rules.read_registration(key), rules.manifest_path());
  // The browser reads the 32-bit view first, and so does the doctor.
  registry.values["HKLM32\\" + key] = "C:\\elsewhere.json";
  EXPECT_EQ(rules.read_registration(key), "C:\\elsewhere.json");
  ASSERT_TRUE(rules.delete_registration(key));
  EXPECT_FALSE(registry.values.contains("HKLM\\" + key));

  // A user's rules never see the machine's value.
  registry.values["HKLM\\" + key] = "C:\\m.json";
  EXPECT_EQ(WindowsRules(environment, registry).read_registration(key), std::nullopt);
}

TEST(WindowsRules, ForEveryUserOnlyAProgramBelowAProgramFilesFolder) {
  FakeRegistry registry;
  const FakeEnvironment environment{{"PROGRAMFILES", "C:\\Program Files"},
                                    {"PROGRAMFILES(X86)", "C:\\Program Files (x86)"}};
  struct Case {
    const char* name;
    std::string program;
    bool allowed;
  };
  const Case cases[] = {
      {"the per-machine installer's folder",
       "C:\\Program Files\\Quorvel Companion\\quorvel-companion.exe", true},
      {"the 32-bit folder, other case and separators", "c:/program files (x86)/Q/q.exe", true},
      {"a user's copy", "C:\\Users\\ann\\AppData\\Local\\Programs\\q.exe", false},
      {"a folder whose name only begins the same", "C:\\Program Files Evil\\q.exe", false},
      {"climbing out", "C:\\Program Files\\..\\Users\\q.exe", false},
      {"the folder itself", "C:\\Program Files", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowsRules rules(environment, registry, Scope::kMachine, c.program);
    const auto allowed = rules.check_machine_program(c.program);
    EXPECT_EQ(allowed.has_value(), c.allowed);
    if (!allowed) {
      EXPECT_NE(allowed.error().find("C:\\Program Files\\Quorvel Companion"), std::string::npos)
          << allowed.error();
    }
  }
  // A user's registration may point anywhere.
  EXPECT_TRUE(WindowsRules(environment, registry).check_machine_program("D:\\q.exe"));
}

TEST(WindowsRules, PoliciesComeFromTheBrowsersOwnPolicyKey) {
  FakeRegistry registry;
  const FakeEnvironment nothing;
  registry.set_value("SOFTWARE\\Policies\\Microsoft\\Edge",
                     RegistryRoot{RegistryHive::kLocalMachine},
                     RegistryValue{"NativeMessagingUserLevelHosts", 0, std::nullopt});
  const WindowsRules rules(nothing, registry);
  EXPECT_EQ(rules.read_policies(browser("edge")).user_level_hosts, false);
  EXPECT_EQ(rules.read_policies(browser("chrome")).user_level_hosts, std::nullopt);
}

}  // namespace
}  // namespace quorvel::install
