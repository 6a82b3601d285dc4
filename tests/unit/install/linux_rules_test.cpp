#include "install/linux_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fakes/install_fakes.h"
#include "install/register.h"
#include "install/remove.h"

namespace quorvel::install {
namespace {

using fakes::FakeEnvironment;
using fakes::ScratchFolder;

const BrowserSpec& browser(std::string_view id) {
  return *find_browser(id);
}

TEST(LinuxRules, Locations) {
  struct Case {
    const char* name;
    FakeEnvironment environment;
    std::string manifest;
    std::string brave_link;
  };
  const Case cases[] = {
      {"HOME only",
       {{"HOME", "/home/ann"}},
       "/home/ann/.local/share/quorvel/NativeMessagingHosts/com.quorvel.review_bridge.json",
       "/home/ann/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts/"
       "com.quorvel.review_bridge.json"},
      {"XDG folders",
       {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/d/"}, {"XDG_CONFIG_HOME", "/c"}},
       "/d/quorvel/NativeMessagingHosts/com.quorvel.review_bridge.json",
       "/c/BraveSoftware/Brave-Browser/NativeMessagingHosts/com.quorvel.review_bridge.json"},
      {"empty XDG folders are unset",
       {{"HOME", "/h"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}},
       "/h/.local/share/quorvel/NativeMessagingHosts/com.quorvel.review_bridge.json",
       "/h/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts/"
       "com.quorvel.review_bridge.json"},
      {"relative XDG folders are ignored",
       {{"HOME", "/h"}, {"XDG_DATA_HOME", "d"}, {"XDG_CONFIG_HOME", "./c"}},
       "/h/.local/share/quorvel/NativeMessagingHosts/com.quorvel.review_bridge.json",
       "/h/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts/"
       "com.quorvel.review_bridge.json"},
      // Without a base there is no location at all, never one in the current directory.
      {"nothing set", {}, "", ""},
      {"empty HOME", {{"HOME", ""}}, "", ""},
      {"relative HOME", {{"HOME", "home/ann"}}, "", ""},
      {"data folder only",
       {{"XDG_DATA_HOME", "/d"}},
       "/d/quorvel/NativeMessagingHosts/com.quorvel.review_bridge.json",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LinuxRules rules(c.environment);
    EXPECT_EQ(rules.manifest_path(), c.manifest);
    EXPECT_EQ(rules.registration_key(browser("brave")), c.brave_link);
  }
}

TEST(LinuxRules, LocationsNeedADataAndAConfigFolder) {
  struct Case {
    const char* name;
    FakeEnvironment environment;
    bool usable;
  };
  const Case cases[] = {
      {"HOME", {{"HOME", "/home/ann"}}, true},
      {"both XDG folders", {{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}}, true},
      {"nothing", {}, false},
      {"empty HOME", {{"HOME", ""}}, false},
      {"relative HOME", {{"HOME", "."}}, false},
      {"data folder only", {{"XDG_DATA_HOME", "/d"}}, false},
      {"config folder only", {{"XDG_CONFIG_HOME", "/c"}}, false},
      {"relative XDG folders", {{"XDG_DATA_HOME", "d"}, {"XDG_CONFIG_HOME", "c"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LinuxRules rules(c.environment);
    const auto checked = rules.check_locations();
    EXPECT_EQ(checked.has_value(), c.usable);
    if (!c.usable) {
      EXPECT_EQ(checked.error(), kNoHomeMessage);
    }
  }
}

// The current directory is where a registration without a home used to land.
class InScratchDirectory {
 public:
  explicit InScratchDirectory(const std::string& path)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~InScratchDirectory() { std::filesystem::current_path(previous_); }
  InScratchDirectory(const InScratchDirectory&) = delete;
  InScratchDirectory& operator=(const InScratchDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

TEST(LinuxRules, WithoutAHomeNothingIsWrittenOrRemoved) {
  ScratchFolder scratch;
  const InScratchDirectory in_scratch(scratch.path());
  // The browser counts as installed through its config folder's would-be relative place.
  std::filesystem::create_directories("chromium/NativeMessagingHosts");
  const FakeEnvironment nothing;
  LinuxRules rules(nothing);
  const std::vector<BrowserSpec> chromium = {browser("chromium")};
  const std::vector<std::string> ids = {std::string(32, 'a')};

  const auto registered = register_host(rules, chromium, ids, scratch.path());
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error(), kNoHomeMessage);
  const auto removed = remove_registrations(rules, chromium);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), kNoHomeMessage);

  // Only what the test made is there.
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.path())) {
    entries.push_back(std::filesystem::relative(entry.path(), scratch.path()).string());
  }
  std::ranges::sort(entries);
  EXPECT_EQ(entries, (std::vector<std::string>{"chromium", "chromium/NativeMessagingHosts"}));

  // The rules themselves refuse relative places too.
  EXPECT_EQ(rules.write_registration("chromium/NativeMessagingHosts/x.json", "/m.json").error(),
            kNoHomeMessage);
  EXPECT_EQ(rules.write_registration(scratch / "x.json", "m.json").error(), kNoHomeMessage);
  EXPECT_FALSE(std::filesystem::is_symlink(scratch / "x.json"));
}

TEST(LinuxRules, ALinkToARelativeTargetIsNotARegistration) {
  ScratchFolder scratch;
  const FakeEnvironment environment{{"HOME", scratch.path()}};
  const LinuxRules rules(environment);
  const std::string link = rules.registration_key(browser("chromium"));
  std::filesystem::create_directories(std::filesystem::path(link).parent_path());
  // What a registration made without a home looked like: a link that resolves to itself.
  std::filesystem::create_symlink(std::string(kManifestFileName), link);
  EXPECT_EQ(rules.read_registration(link), std::nullopt);
}

TEST(LinuxRules, InstalledWhenTheConfigFolderExists) {
  ScratchFolder scratch;
  std::filesystem::create_directories(scratch / ".config/google-chrome");
  std::filesystem::create_directories(scratch / "xdg/microsoft-edge");
  const FakeEnvironment home{{"HOME", scratch.path()}};
  const FakeEnvironment xdg{{"HOME", scratch.path()}, {"XDG_CONFIG_HOME", scratch / "xdg"}};
  const LinuxRules by_home(home);
  const LinuxRules by_xdg(xdg);
  EXPECT_TRUE(by_home.is_browser_installed(browser("chrome")));
  EXPECT_TRUE(by_xdg.is_browser_installed(browser("edge")));
  // The config folder counts only where the browser would make it.
  const BrowserSpec& chrome = browser("chrome");
  const bool on_this_machine =
      std::ranges::any_of(chrome.linux_executables,
                          [](std::string_view path) { return std::filesystem::exists(path); });
  if (!on_this_machine) {
    EXPECT_FALSE(by_xdg.is_browser_installed(chrome));
  }
}

// A made-up computer: the system's folders below root/, the user's home in home/.
class ConfinedBuilds : public ::testing::Test {
 protected:
  // Paths below the scratch folder; one ending in "/" is a folder, any other a file.
  void make(const std::vector<std::string>& paths) const {
    for (const std::string& path : paths) {
      const std::filesystem::path full = scratch / path;
      if (path.ends_with('/')) {
        std::filesystem::create_directories(full);
      } else {
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full) << "x";
      }
    }
  }

  ScratchFolder scratch;
  FakeEnvironment environment{{"HOME", scratch / "home"}};
  LinuxRules rules{environment, scratch / "root"};
};

const std::string kSnap =
    "installed only as a snap, and the snap's confinement does not let it start programs from "
    "outside the snap";

std::string flatpak(const std::string& app_id) {
  return "installed only as a Flatpak (" + app_id +
         "), and the Flatpak sandbox does not let it start programs from outside the Flatpak";
}

TEST_F(ConfinedBuilds, CountAsInstalledButCannotUseARegistration) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::string id;
    bool installed;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"nothing", {}, "chromium", false, std::nullopt},
      {"the chromium snap", {"root/snap/bin/chromium"}, "chromium", true, kSnap},
      {"a snap below /var/lib/snapd", {"root/var/lib/snapd/snap/bin/brave"}, "brave", true, kSnap},
      {"a system Flatpak",
       {"root/var/lib/flatpak/exports/bin/com.google.Chrome"},
       "chrome",
       true,
       flatpak("com.google.Chrome")},
      {"a user's Flatpak",
       {"home/.local/share/flatpak/exports/bin/com.microsoft.Edge"},
       "edge",
       true,
       flatpak("com.microsoft.Edge")},
      {"both",
       {"root/snap/bin/chromium", "home/.local/share/flatpak/exports/bin/org.chromium.Chromium"},
       "chromium",
       true,
       "installed only as a snap and as a Flatpak (org.chromium.Chromium), whose sandboxes do "
       "not let it start programs from outside the package"},
      // What an uninstalled snap or Flatpak leaves in the home folder is no installation.
      {"a Flatpak's data only",
       {"home/.var/app/org.chromium.Chromium/config/chromium/"},
       "chromium",
       false,
       std::nullopt},
      {"a snap's data only",
       {"home/snap/chromium/common/chromium/"},
       "chromium",
       false,
       std::nullopt},
      // A regular installation beside the confined one is registered as ever.
      {"beside a regular executable",
       {"root/snap/bin/chromium", "root/usr/bin/chromium"},
       "chromium",
       true,
       std::nullopt},
      {"beside a config folder the browser has used",
       {"root/var/lib/flatpak/exports/bin/com.brave.Browser",
        "home/.config/BraveSoftware/Brave-Browser/Local State"},
       "brave",
       true,
       std::nullopt},
      // The folder an earlier registration of the snap made is no regular installation.
      {"beside a config folder holding only a registration",
       {"root/snap/bin/chromium", "home/.config/chromium/NativeMessagingHosts/"},
       "chromium",
       true,
       kSnap},
      {"a regular executable only",
       {"root/opt/google/chrome/chrome"},
       "chrome",
       true,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(scratch / "root");
    std::filesystem::remove_all(scratch / "home");
    make(c.paths);
    EXPECT_EQ(rules.is_browser_installed(browser(c.id)), c.installed);
    EXPECT_EQ(rules.unusable_reason(browser(c.id)), c.reason);
  }
}

TEST_F(ConfinedBuilds, AUsersFlatpakFollowsTheDataFolder) {
  make({"data/flatpak/exports/bin/org.chromium.Chromium"});
  environment.values_["XDG_DATA_HOME"] = scratch / "data";
  EXPECT_EQ(rules.unusable_reason(browser("chromium")), flatpak("org.chromium.Chromium"));
}

TEST_F(ConfinedBuilds, AreSkippedWithoutWritingAnything) {
  make({"root/snap/bin/chromium", "root/usr/bin/brave-browser", "root/snap/bin/brave"});
  const std::vector<BrowserSpec> chosen = {browser("chromium"), browser("brave")};
  const auto report =
      register_host(rules, chosen, std::vector{std::string(32, 'a')}, scratch.path());
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->registered, std::vector<std::string>{"brave"});
  EXPECT_EQ(report->skipped, std::vector<std::string>{"chromium"});
  EXPECT_EQ(report->unusable.at("chromium"), kSnap);
  EXPECT_FALSE(std::filesystem::exists(scratch / "home/.config/chromium"));
  EXPECT_EQ(rules.read_registration(rules.registration_key(browser("brave"))),
            rules.manifest_path());
}

// Each channel, and each browser of a family, reads hosts from its own user data folder: found
// without the family's own build, it is the family's installation, and its folder gets a link.
TEST(LinuxRules, ChannelsAndForksGetALinkInTheirOwnFolder) {
  struct Case {
    std::string made;  // below the scratch folder: home/... or root/...
    std::string_view id;
    std::vector<std::string> seen;
    std::vector<std::string> folders;  // of the links written, below ~/.config
  };
  const Case cases[] = {
      {"home/.config/google-chrome-beta/", "chrome", {"Beta"}, {"google-chrome-beta"}},
      {"root/usr/bin/google-chrome-unstable", "chrome", {"Dev"}, {"google-chrome-unstable"}},
      {"root/opt/google/chrome-beta/chrome", "chrome", {"Beta"}, {"google-chrome-beta"}},
      {"home/.config/vivaldi/", "chrome", {"Vivaldi"}, {"vivaldi"}},
      {"root/usr/bin/vivaldi-snapshot", "chrome", {"Vivaldi Snapshot"}, {"vivaldi-snapshot"}},
      {"root/usr/bin/opera", "chrome", {"Opera"}, {"opera"}},
      {"home/.config/microsoft-edge-beta/", "edge", {"Beta"}, {"microsoft-edge-beta"}},
      {"root/opt/microsoft/msedge-dev/msedge", "edge", {"Dev"}, {"microsoft-edge-dev"}},
      {"home/.config/BraveSoftware/Brave-Browser-Nightly/",
       "brave",
       {"Nightly"},
       {"BraveSoftware/Brave-Browser-Nightly"}},
      {"root/usr/bin/brave-browser-beta", "brave", {"Beta"}, {"BraveSoftware/Brave-Browser-Beta"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    ScratchFolder scratch;
    const FakeEnvironment environment{{"HOME", scratch / "home"}};
    LinuxRules rules(environment, scratch / "root");
    const std::string made = scratch / c.made;
    std::filesystem::create_directories(std::filesystem::path(made).parent_path());
    if (!made.ends_with('/')) std::ofstream(made) << "x";
    for (const BrowserSpec& spec : kSupportedBrowsers) {
      SCOPED_TRACE(spec.id);
      EXPECT_EQ(rules.is_browser_installed(spec), spec.id == c.id);
      EXPECT_EQ(rules.editions_seen(spec), spec.id == c.id ? c.seen : std::vector<std::string>{});
      EXPECT_EQ(rules.unusable_reason(spec), std::nullopt);
    }
    std::vector<std::string> links;
    for (const std::string& folder : c.folders) {
      links.push_back(scratch / ("home/.config/" + folder + "/NativeMessagingHosts/" +
                                 std::string(kManifestFileName)));
    }
    EXPECT_EQ(places_to_write(rules, browser(c.id)), links);

    // Registered there, seen there by the doctor's reading, and removed with the row.
    const std::vector<BrowserSpec> family = {browser(c.id)};
    ASSERT_TRUE(register_host(rules, family, std::vector{std::string(32, 'a')}, scratch.path()));
    EXPECT_EQ(rules.read_registration(links.front()), rules.manifest_path());
    EXPECT_FALSE(std::filesystem::exists(rules.registration_key(browser(c.id))));
    EXPECT_EQ(remove_registrations(rules, family), true);
    EXPECT_FALSE(std::filesystem::is_symlink(links.front()));
    EXPECT_FALSE(std::filesystem::exists(rules.manifest_path()));
  }
}

TEST(LinuxRules, EveryFoundBuildOfARowIsLinkedAndEveryLinkRemoved) {
  ScratchFolder scratch;
  const FakeEnvironment environment{{"HOME", scratch / "home"}};
  LinuxRules rules(environment, scratch / "root");
  for (const char* folder : {"google-chrome", "google-chrome-beta", "vivaldi"}) {
    std::filesystem::create_directories(scratch / (std::string("home/.config/") + folder));
  }
  const BrowserSpec& chrome = browser("chrome");
  EXPECT_EQ(rules.editions_seen(chrome), (std::vector<std::string>{"stable", "Beta", "Vivaldi"}));
  const std::vector<BrowserSpec> family = {chrome};
  ASSERT_TRUE(register_host(rules, family, std::vector{std::string(32, 'a')}, scratch.path()));
  std::vector<std::string> linked;
  for (const RegistrationPlace& place : rules.registration_places(chrome)) {
    if (rules.read_registration(place.key) == rules.manifest_path()) {
      linked.emplace_back(place.label.empty() ? "stable" : place.label);
    }
    EXPECT_EQ(place.seen, rules.read_registration(place.key).has_value()) << place.key;
  }
  EXPECT_EQ(linked, (std::vector<std::string>{"stable", "Beta", "Vivaldi"}));

  // Removing another row leaves the manifest to the links that still name it.
  const std::vector<BrowserSpec> edge = {browser("edge")};
  std::filesystem::create_directories(scratch / "home/.config/microsoft-edge");
  EXPECT_EQ(remove_registrations(rules, edge), false);
  EXPECT_TRUE(std::filesystem::exists(rules.manifest_path()));
  // Removing the row takes every link, then the manifest.
  EXPECT_EQ(remove_registrations(rules, family), true);
  for (const RegistrationPlace& place : rules.registration_places(chrome)) {
    EXPECT_EQ(rules.read_registration(place.key), std::nullopt) << place.key;
  }
  EXPECT_FALSE(std::filesystem::exists(rules.manifest_path()));

  // For every user, one folder per family, whichever build reads it.
  const LinuxRules machine(environment, scratch / "root", Scope::kMachine);
  EXPECT_EQ(machine.registration_places(chrome).size(), 1u);
}

TEST(LinuxRules, TheRegistrationIsALinkToTheManifest) {
  ScratchFolder scratch;
  const FakeEnvironment environment{{"HOME", scratch.path()}};
  LinuxRules rules(environment);
  const std::string link = rules.registration_key(browser("chromium"));
  const std::string manifest = rules.manifest_path();

  EXPECT_EQ(rules.read_registration(link), std::nullopt);
  ASSERT_TRUE(rules.write_registration(link, manifest));
  EXPECT_EQ(std::filesystem::read_symlink(link), manifest);
  EXPECT_EQ(rules.read_registration(link), manifest);

  // A link pointing elsewhere is replaced.
  std::filesystem::remove(link);
  std::filesystem::create_symlink("/elsewhere.json", link);
  ASSERT_TRUE(rules.write_registration(link, manifest));
  EXPECT_EQ(std::filesystem::read_symlink(link), manifest);
  EXPECT_FALSE(std::filesystem::exists(link + ".tmp"));

  ASSERT_TRUE(rules.delete_registration(link));
  EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST(LinuxRules, AFileOrFolderAtTheLinksPlaceIsNotARegistration) {
  ScratchFolder scratch;
  const FakeEnvironment environment{{"HOME", scratch.path()}};
  LinuxRules rules(environment);
  const std::string file_place = rules.registration_key(browser("chrome"));
  const std::string folder_place = rules.registration_key(browser("edge"));
  std::filesystem::create_directories(std::filesystem::path(file_place).parent_path());
  std::ofstream(file_place) << "{}";
  std::filesystem::create_directories(folder_place);

  for (const std::string& place : {file_place, folder_place}) {
    SCOPED_TRACE(place);
    EXPECT_EQ(rules.read_registration(place), std::nullopt);
    EXPECT_EQ(rules.write_registration(place, rules.manifest_path()).error(),
              place +
                  " already exists and is not a symbolic link; move it away and run this "
                  "command again");
    EXPECT_FALSE(std::filesystem::is_symlink(place));
  }
  EXPECT_EQ(std::ifstream(file_place).get(), '{');
}

TEST(LinuxRules, ForEveryUserTheSystemFoldersAndTheirPolicies) {
  ScratchFolder scratch;
  const FakeEnvironment environment{{"HOME", scratch / "home"}};
  LinuxRules rules(environment, scratch.path(), Scope::kMachine);
  EXPECT_TRUE(rules.check_locations());
  EXPECT_EQ(rules.manifest_path(),
            scratch / "etc/quorvel-companion/com.quorvel.review_bridge.json");
  const std::pair<std::string_view, std::string_view> places[] = {
      {"chrome", "etc/opt/chrome/native-messaging-hosts"},
      {"edge", "etc/opt/edge/native-messaging-hosts"},
      // Brave keeps Chrome's folder for hosts installed system-wide.
      {"brave", "etc/opt/chrome/native-messaging-hosts"},
      {"chromium", "etc/chromium/native-messaging-hosts"},
  };
  for (const auto& [id, folder] : places) {
    SCOPED_TRACE(id);
    EXPECT_EQ(rules.registration_key(browser(id)),
              scratch / (std::string(folder) + "/com.quorvel.review_bridge.json"));
  }
  const std::string link = rules.registration_key(browser("chromium"));
  ASSERT_TRUE(rules.write_registration(link, rules.manifest_path()));
  EXPECT_EQ(std::filesystem::read_symlink(link), rules.manifest_path());

  std::filesystem::create_directories(scratch / "etc/brave/policies/managed");
  std::ofstream(scratch / "etc/brave/policies/managed/p.json")
      << R"({"NativeMessagingUserLevelHosts": false})";
  EXPECT_EQ(rules.read_policies(browser("brave")).user_level_hosts, false);
  EXPECT_EQ(rules.read_policies(browser("chrome")).user_level_hosts, std::nullopt);

  // A program that someone other than root could replace is refused; the user's rules do not
  // ask.
  const std::string program = scratch / "quorvel-companion";
  std::ofstream(program) << "x";
  std::filesystem::permissions(program, std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  const auto refused = rules.check_machine_program(program);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find(program), std::string::npos);
  EXPECT_TRUE(LinuxRules(environment).check_machine_program(program));
}

}  // namespace
}  // namespace quorvel::install
