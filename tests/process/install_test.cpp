// install-host, repair-host and uninstall-host as a user runs them, on Linux (links in the
// browsers' config folders) and under wine (the registry), each with a user of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "process/registration_user.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

const std::string kIdA(32, 'a');
const std::string kIdB(32, 'b');
const std::vector<std::string> kBrowserIds = {"chrome", "edge", "brave", "chromium"};

constexpr char kNoBrowser[] =
    "No installed browser accepted the registration. Install Chrome, Edge, Brave or Chromium and "
    "run this command again.\n";
constexpr char kRemoved[] =
    "Removed the Quorvel browser bridge registration. Browser data was not changed.\n";
constexpr char kNothingRemoved[] = "No Quorvel-owned browser bridge registration was found.\n";

std::string origin(const std::string& id) {
  return "chrome-extension://" + id + "/";
}

// The executable path as a JSON string.
std::string json_executable() {
  std::string text;
  for (const char c : TestUser::executable_shown()) {
    if (c == '\\' || c == '"') text += '\\';
    text += c;
  }
  return "\"" + text + "\"";
}

std::string expected_manifest(const std::vector<std::string>& ids) {
  std::string text =
      "{\n"
      "  \"name\": \"com.quorvel.review_bridge\",\n"
      "  \"description\": \"Quorvel browser review bridge\",\n"
      "  \"path\": " +
      json_executable() +
      ",\n"
      "  \"type\": \"stdio\",\n"
      "  \"allowed_origins\": [\n";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    text += "    \"" + origin(ids[i]) + "\"" + (i + 1 < ids.size() ? ",\n" : "\n");
  }
  return text + "  ]\n}\n";
}

std::string expected_report(const std::vector<std::string>& registered,
                            const std::vector<std::string>& skipped,
                            const std::vector<std::string>& ids) {
  std::string text;
  for (const std::string& id : registered)
    text += "Registered the browser bridge for " + id + ".\n";
  for (const std::string& id : skipped)
    text += "Skipped " + id + ": not installed on this computer.\n";
  text += "\nAllowed extension origins:\n";
  for (const std::string& id : ids) text += "  " + origin(id) + "\n";
  text +=
      "\n"
      "Merge this into your Agent's MCP configuration (keep other servers):\n"
      "{\n"
      "  \"mcpServers\": {\n"
      "    \"quorvel\": {\n"
      "      \"command\": " +
      json_executable() +
      ",\n"
      "      \"args\": [\n"
      "        \"mcp\"\n"
      "      ]\n"
      "    }\n"
      "  }\n"
      "}\n"
      "\n"
      "Restart the AI assistant, then reopen the Quorvel popup to confirm the connection.\n";
  return text;
}

// What the doctor says of one browser, from its text report.
std::string doctor_state(const TestUser& user, const std::string& id);

std::string named_not_found(const std::string& id) {
  return "Note: " + id +
         " was not found on this computer; it is registered anyway, as it was named with "
         "--browser.\n";
}

std::string read_file(const std::string& path) {
  std::stringstream content;
  content << std::ifstream(path, std::ios::binary).rdbuf();
  return content.str();
}

std::vector<std::string> installed_browsers(const TestUser& user) {
  std::vector<std::string> ids;
  for (const std::string& id : kBrowserIds) {
    if (user.browser_installed(id)) ids.push_back(id);
  }
  return ids;
}

void expect_registered_exactly(const TestUser& user, const std::vector<std::string>& ids) {
  for (const std::string& id : kBrowserIds) {
    SCOPED_TRACE(id);
    if (std::ranges::find(ids, id) != ids.end()) {
      EXPECT_EQ(user.registration(id), user.manifest_shown());
    } else {
      EXPECT_EQ(user.registration(id), std::nullopt);
    }
  }
}

TEST(Install, RegistersEveryInstalledBrowserByDefault) {
  TestUser user;
  user.install_browser("chrome");
  user.install_browser("brave");
  const RunResult run = user.run(
      {"install-host", "--extension-id", kIdB, "--extension-id", kIdA, "--extension-id", kIdB});
  const std::vector<std::string> registered = installed_browsers(user);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // Only installed browsers are chosen, so nothing is skipped; the IDs come out sorted, once.
  EXPECT_EQ(run.out, expected_report(registered, {}, {kIdA, kIdB}));
  EXPECT_EQ(read_file(user.manifest_file()), expected_manifest({kIdA, kIdB}));
  EXPECT_FALSE(fs::exists(user.manifest_file() + ".tmp"));
  expect_registered_exactly(user, registered);
}

TEST(Install, NamedBrowsersInTheOrderGiven) {
  TestUser user;
  if (user.browser_installed("edge")) GTEST_SKIP() << "Edge is installed on this machine";
  user.install_browser("chrome");
  user.install_browser("brave");
  const RunResult run =
      user.run({"install-host", "--browser", "brave,edge,chrome", "--extension-id", kIdA});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // Edge is not installed, but named: registered all the same, with a note.
  std::string report = expected_report({"brave", "edge", "chrome"}, {}, {kIdA});
  report.insert(report.find("\n\n") + 1, named_not_found("edge"));
  EXPECT_EQ(run.out, report);
  expect_registered_exactly(user, {"brave", "edge", "chrome"});
}

// A browser named with --browser is registered even when its installation is not found (a build
// this program does not know may read the place), with a note; uninstall-host takes it away.
TEST(Install, ANamedBrowserIsRegisteredWhenNotFound) {
  TestUser user;
  if (user.browser_installed("edge")) GTEST_SKIP() << "Edge is installed on this machine";
  const RunResult run = user.run({"install-host", "--browser", "edge", "--extension-id", kIdA});
  std::string report = expected_report({"edge"}, {}, {kIdA});
  report.insert(report.find("\n\n") + 1, named_not_found("edge"));
  EXPECT_EQ(run.out, report);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(user.manifest_file()), expected_manifest({kIdA}));
  expect_registered_exactly(user, {"edge"});
  // The registration's own place now counts as Edge's, so the doctor and removal see it.
  EXPECT_EQ(doctor_state(user, "edge"), "registered");
  const RunResult removed = user.run({"uninstall-host"});
  EXPECT_EQ(removed.out, kRemoved);
  EXPECT_EQ(removed.status, 0);
  expect_registered_exactly(user, {});
  EXPECT_FALSE(fs::exists(user.manifest_file()));
}

// Chrome's and Edge's other channels, Vivaldi and Opera, each installed alone (no stable
// Chrome or Edge): the default install-host registers the family they are served by, the doctor
// names what it saw, and uninstall-host removes every registration it wrote.
TEST(Install, ChannelsAndOtherBrowsersWithoutTheStableBuild) {
  struct Case {
    std::string label;
    std::string_view id;
    // Windows: the executable below LOCALAPPDATA, or below PROGRAMFILES(X86) when `x86`.
    std::string windows;
    bool x86;
    // Linux: the user data folder below ~/.config, where it reads hosts; empty where the build
    // has no Linux version.
    std::string linux_folder;
  };
  const Case cases[] = {
      {"Beta", "chrome", "Google/Chrome Beta/Application/chrome.exe", true, "google-chrome-beta"},
      {"Dev", "chrome", "Google/Chrome Dev/Application/chrome.exe", true, "google-chrome-unstable"},
      {"Canary", "chrome", "Google/Chrome SxS/Application/chrome.exe", false, ""},
      {"Vivaldi", "chrome", "Vivaldi/Application/vivaldi.exe", false, "vivaldi"},
      {"Opera", "chrome", "Programs/Opera/opera.exe", false, "opera"},
      {"Beta", "edge", "Microsoft/Edge Beta/Application/msedge.exe", true, "microsoft-edge-beta"},
      {"Dev", "edge", "Microsoft/Edge Dev/Application/msedge.exe", true, "microsoft-edge-dev"},
      {"Canary", "edge", "Microsoft/Edge SxS/Application/msedge.exe", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.label);
    TestUser user;
    const std::string id(c.id);
    if (!TestUser::on_windows() && c.linux_folder.empty()) continue;
    if (user.browser_installed(id)) GTEST_SKIP() << id << " is installed on this machine";
    EnvChanges env;
    std::string link;
    if (TestUser::on_windows()) {
      const std::string root = user.folder() + (c.x86 ? "/x86/" : "/local/");
      fs::create_directories(fs::path(root + c.windows).parent_path());
      std::ofstream(root + c.windows) << "MZ";
      if (c.x86) env = {{"PROGRAMFILES(X86)", TestUser::system_path(user.folder() + "/x86")}};
    } else {
      fs::create_directories(user.folder() + "/.config/" + c.linux_folder);
      link =
          user.folder() + "/.config/" + c.linux_folder + "/NativeMessagingHosts/" + kManifestName;
    }
    // With the browsers this machine has of its own, in table order.
    std::vector<std::string> registered;
    std::vector<std::string> others;
    for (const std::string& each : kBrowserIds) {
      if (each == id || user.browser_installed(each)) registered.push_back(each);
      if (each != id && user.browser_installed(each)) others.push_back(each);
    }
    const RunResult run = user.run({"install-host", "--extension-id", kIdA}, env);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected_report(registered, {}, {kIdA}));
    if (TestUser::on_windows()) {
      // The family's one key, which every build of it reads.
      expect_registered_exactly(user, registered);
    } else {
      // A link in the build's own folder, none in the stable build's.
      EXPECT_EQ(fs::read_symlink(link).string(), user.manifest_shown());
      expect_registered_exactly(user, others);
    }

    const RunResult doctor = user.run({"doctor"}, env);
    EXPECT_NE(doctor.out.find("\n  " + id + " (" + c.label + "): registered\n"), std::string::npos)
        << doctor.out;
    EXPECT_EQ(doctor.status, 0);

    const RunResult removed = user.run({"uninstall-host"}, env);
    EXPECT_EQ(removed.out, kRemoved);
    EXPECT_EQ(removed.status, 0);
    expect_registered_exactly(user, {});
    if (!link.empty()) {
      EXPECT_FALSE(fs::is_symlink(link));
    }
    EXPECT_FALSE(fs::exists(user.manifest_file()));
  }
}

TEST(Install, NoInstalledBrowserWritesNothing) {
  TestUser user;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string skipped;
  };
  const Case cases[] = {
      {"default choice", {"install-host", "--extension-id", kIdA}, "chrome"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool reachable = c.skipped == "chrome" ? !user.machine_has_any_browser()
                                                 : !user.browser_installed(c.skipped);
    if (!reachable) continue;  // this machine has such a browser of its own
    const RunResult run = user.run(c.args);
    EXPECT_EQ(run.out, "Skipped " + c.skipped + ": not installed on this computer.\n");
    EXPECT_EQ(run.err, kNoBrowser);
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(user.manifest_file()));
    expect_registered_exactly(user, {});
  }
}

TEST(Install, RefusesBadIdsBeforeWritingAnything) {
  TestUser user;
  user.install_browser("chrome");
  constexpr char kTail[] = " is not a 32-character Chrome extension id (letters a-p)\n";
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::string err;
  };
  const Case cases[] = {
      {"no id at all",
       {},
       "no extension id is known yet; pass --extension-id with the id shown in the extension\n"},
      {"31 letters", {kIdA.substr(1)}, "\"" + kIdA.substr(1) + "\"" + kTail},
      {"a q", {kIdA, kIdA.substr(1) + "q"}, "\"" + kIdA.substr(1) + "q\"" + kTail},
      {"upper case", {"A" + kIdA.substr(1)}, "\"A" + kIdA.substr(1) + "\"" + kTail},
      {"a blank before it", {" " + kIdA}, "\" " + kIdA + "\"" + kTail},
      {"a tab in it", {"a\tb"}, "\"a\\tb\"" + std::string(kTail)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"install-host"};
    for (const std::string& id : c.ids) {
      args.push_back("--extension-id");
      args.push_back(id);
    }
    const RunResult run = user.run(args);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(user.manifest_file()));
    expect_registered_exactly(user, {});
  }
}

TEST(Install, RepairHostIsInstallHost) {
  RunResult runs[2];
  std::string manifests[2];
  const char* words[2] = {"install-host", "repair-host"};
  for (int i = 0; i < 2; ++i) {
    TestUser user;
    user.install_browser("chromium");
    user.install_browser("edge");
    runs[i] = user.run({words[i], "--extension-id", kIdB, "--extension-id", kIdA});
    manifests[i] = read_file(user.manifest_file());
    expect_registered_exactly(user, installed_browsers(user));
  }
  EXPECT_EQ(runs[0].status, 0);
  EXPECT_EQ(runs[1].status, runs[0].status);
  EXPECT_EQ(runs[1].out, runs[0].out);
  EXPECT_EQ(runs[1].err, runs[0].err);
  EXPECT_EQ(manifests[1], manifests[0]);
}

// Given no --extension-id, repair-host keeps the IDs of the manifest it rewrites; install-host
// still asks for them, and without a manifest of ours repair-host asks too.
TEST(Install, RepairHostKeepsTheIdsOfTheManifestItRewrites) {
  constexpr char kNoId[] =
      "no extension id is known yet; pass --extension-id with the id shown in the extension\n";
  TestUser user;
  user.install_browser("chrome");
  const RunResult installed =
      user.run({"install-host", "--extension-id", kIdB, "--extension-id", kIdA});
  ASSERT_EQ(installed.status, 0) << installed.err;
  const RunResult repaired = user.run({"repair-host"});
  EXPECT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_EQ(repaired.out, installed.out);
  EXPECT_EQ(read_file(user.manifest_file()), expected_manifest({kIdA, kIdB}));
  EXPECT_EQ(user.registration("chrome"), user.manifest_shown());

  const RunResult install_without = user.run({"install-host"});
  EXPECT_EQ(install_without.status, 1);
  EXPECT_EQ(install_without.err, kNoId);

  ASSERT_EQ(user.run({"uninstall-host"}).status, 0);
  const RunResult nothing_to_keep = user.run({"repair-host"});
  EXPECT_EQ(nothing_to_keep.status, 1);
  EXPECT_EQ(nothing_to_keep.err, kNoId);
  EXPECT_FALSE(fs::exists(user.manifest_file()));
}

TEST(Install, ASecondRunKeepsOnlyItsOwnIds) {
  TestUser user;
  user.install_browser("chrome");
  ASSERT_EQ(user.run({"install-host", "--browser", "chrome", "--extension-id", kIdA}).status, 0);
  const RunResult second = user.run({"repair-host", "--browser", "chrome", "--extension-id", kIdB});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(read_file(user.manifest_file()), expected_manifest({kIdB}));
  EXPECT_EQ(user.registration("chrome"), user.manifest_shown());
}

TEST(Install, ReplacesALinkButNotAFile) {
  if (TestUser::on_windows()) GTEST_SKIP() << "links are the Linux registration";
  TestUser user;
  user.install_browser("chrome");
  user.install_browser("edge");
  user.set_registration("chrome", "/elsewhere/com.quorvel.review_bridge.json");
  const std::string edge_place = user.registration_place("edge");
  fs::create_directories(fs::path(edge_place).parent_path());
  std::ofstream(edge_place) << "mine";

  const RunResult run =
      user.run({"install-host", "--browser", "chrome,edge", "--extension-id", kIdA});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, edge_place +
                         " already exists and is not a symbolic link; move it away and run this "
                         "command again\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(user.registration("chrome"), user.manifest_shown());
  EXPECT_EQ(read_file(edge_place), "mine");
}

TEST(Install, WindowsInstallationRootsAndUserProfile) {
  if (!TestUser::on_windows()) GTEST_SKIP() << "the Windows rules, with the real registry";
  TestUser user;
  // Chrome only under PROGRAMFILES(X86), Edge only by its per-user key.
  const std::string x86 = user.folder() + "/x86";
  fs::create_directories(x86 + "/Google/Chrome/Application");
  std::ofstream(x86 + "/Google/Chrome/Application/chrome.exe") << "MZ";
  ASSERT_EQ(run_wine_program({"reg", "add", "HKCU\\Software\\Microsoft\\Edge", "/f"}).status, 0);
  // Without LOCALAPPDATA the manifest goes below USERPROFILE, separators as joined.
  const EnvChanges env = {{"PROGRAMFILES(X86)", TestUser::system_path(x86)},
                          {"LOCALAPPDATA", std::nullopt},
                          {"USERPROFILE", TestUser::system_path(user.folder() + "/profile")}};
  const RunResult run = user.run({"install-host", "--extension-id", kIdA}, env);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, expected_report({"chrome", "edge"}, {}, {kIdA}));
  const std::string manifest = TestUser::system_path(user.folder() + "/profile") +
                               "\\AppData/Local\\Quorvel\\NativeMessagingHosts\\" + kManifestName;
  EXPECT_EQ(user.registration("chrome"), manifest);
  EXPECT_EQ(user.registration("edge"), manifest);
  EXPECT_EQ(read_file(user.folder() + "/profile/AppData/Local/Quorvel/NativeMessagingHosts/" +
                      kManifestName),
            expected_manifest({kIdA}));
}

TEST(Install, SkipsABrowserInstalledOnlyAsAFlatpak) {
  if (TestUser::on_windows()) GTEST_SKIP() << "Flatpak is a Linux packaging";
  TestUser user;
  if (user.browser_installed("chrome")) GTEST_SKIP() << "Chrome is installed on this machine";
  user.install_flatpak("chrome");
  user.install_browser("edge");
  const std::string skipped =
      "Skipped chrome: installed only as a Flatpak (com.google.Chrome), and the Flatpak sandbox "
      "does not let it start programs from outside the Flatpak.\n";

  // Chosen by default, as it is installed, and skipped with the reason.
  const RunResult run = user.run({"install-host", "--extension-id", kIdA});
  std::vector<std::string> registered = installed_browsers(user);
  std::erase(registered, "chrome");
  std::string report = expected_report(registered, {}, {kIdA});
  report.insert(report.find("\n\n") + 1, skipped);
  EXPECT_EQ(run.out, report);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  expect_registered_exactly(user, registered);
  EXPECT_FALSE(fs::exists(user.folder() + "/.config/google-chrome"));

  const RunResult alone = user.run({"install-host", "--browser", "chrome", "--extension-id", kIdA});
  EXPECT_EQ(alone.out, skipped);
  EXPECT_EQ(alone.err, kNoBrowser);
  EXPECT_EQ(alone.status, 1);
  EXPECT_FALSE(fs::exists(user.folder() + "/.config/google-chrome"));
}

TEST(Uninstall, RemovesEverythingThenFindsNothing) {
  TestUser user;
  user.install_browser("chrome");
  user.install_browser("edge");
  ASSERT_EQ(user.run({"install-host", "--extension-id", kIdA}).status, 0);
  // A read-only manifest goes too (wine shows a file without write permission as read-only).
  fs::permissions(user.manifest_file(), fs::perms::owner_read | fs::perms::group_read);

  const RunResult first = user.run({"uninstall-host"});
  EXPECT_EQ(first.out, kRemoved);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 0);
  EXPECT_FALSE(fs::exists(user.manifest_file()));
  expect_registered_exactly(user, {});

  const RunResult second = user.run({"uninstall-host"});
  EXPECT_EQ(second.out, kNothingRemoved);
  EXPECT_EQ(second.status, 0);
}

// What the doctor says of one browser, from its text report.
std::string doctor_state(const TestUser& user, const std::string& id) {
  const RunResult doctor = user.run({"doctor"});
  for (const std::string suffix : {": ", " (not installed): "}) {
    const std::string prefix = "  " + id + suffix;
    const auto at = doctor.out.find("\n" + prefix);
    if (at == std::string::npos) continue;
    const auto start = at + 1 + prefix.size();
    return doctor.out.substr(start, doctor.out.find('\n', start) - start);
  }
  return "<no line for " + id + ">\n" + doctor.out;
}

TEST(Uninstall, OneBrowserLeavesTheOthersWorking) {
  TestUser user;
  user.install_browser("chrome");
  user.install_browser("edge");
  ASSERT_EQ(user.run({"install-host", "--browser", "chrome,edge", "--extension-id", kIdA}).status,
            0);
  const RunResult edge = user.run({"uninstall-host", "--browser", "edge"});
  EXPECT_EQ(edge.out, kRemoved);
  EXPECT_EQ(edge.err, "");
  EXPECT_EQ(edge.status, 0);
  EXPECT_EQ(user.registration("edge"), std::nullopt);
  // Chrome's registration still names the shared manifest, so the manifest stays.
  EXPECT_EQ(user.registration("chrome"), user.manifest_shown());
  EXPECT_EQ(read_file(user.manifest_file()), expected_manifest({kIdA}));
  EXPECT_EQ(doctor_state(user, "chrome"), "registered");
  EXPECT_EQ(doctor_state(user, "edge"), "not registered");

  // The last registration takes the manifest with it.
  const RunResult chrome = user.run({"uninstall-host", "--browser", "chrome"});
  EXPECT_EQ(chrome.out, kRemoved);
  EXPECT_EQ(chrome.status, 0);
  EXPECT_FALSE(fs::exists(user.manifest_file()));
  expect_registered_exactly(user, {});
  EXPECT_EQ(doctor_state(user, "chrome"), "not registered");
}

TEST(Uninstall, OnlyInstalledChosenBrowsersAreTouched) {
  TestUser user;
  if (user.browser_installed("edge")) GTEST_SKIP() << "Edge is installed on this machine";
  user.install_browser("chrome");
  ASSERT_EQ(user.run({"install-host", "--browser", "chrome", "--extension-id", kIdA}).status, 0);
  // Extension IDs are accepted and have no effect, malformed or not.
  const RunResult run = user.run({"uninstall-host", "--browser", "edge", "--extension-id", "Q"});
  EXPECT_EQ(run.out, kNothingRemoved);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(fs::exists(user.manifest_file()));
  EXPECT_EQ(user.registration("chrome"), user.manifest_shown());
}

TEST(Uninstall, AForeignRegistrationIsDeletedButNotCalledOurs) {
  TestUser user;
  user.install_browser("brave");
  user.set_registration("brave", TestUser::system_path("/elsewhere/other.json"));
  const RunResult run = user.run({"uninstall-host", "--browser", "brave"});
  EXPECT_EQ(run.out, kNothingRemoved);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(user.registration("brave"), std::nullopt);
}

TEST(Uninstall, LeavesWhatIsNotARegistration) {
  TestUser user;
  user.install_browser("chrome");
  const std::string place = user.registration_place("chrome");
  if (TestUser::on_windows()) {
    // A key without a default value (wine's reg makes an empty one unless another value is
    // named), and one whose default value is a number.
    ASSERT_EQ(run_wine_program({"reg", "add", place, "/v", "Other", "/d", "x", "/f"}).status, 0);
    const std::string edge_place = user.registration_place("edge");
    ASSERT_EQ(
        run_wine_program({"reg", "add", edge_place, "/ve", "/t", "REG_DWORD", "/d", "5", "/f"})
            .status,
        0);
    const RunResult run = user.run({"uninstall-host"});
    EXPECT_EQ(run.out, kNothingRemoved);
    EXPECT_EQ(run_wine_program({"reg", "query", place}).status, 0);
    EXPECT_EQ(run_wine_program({"reg", "query", edge_place}).status, 0);
  } else {
    // A regular file, and a directory, at a link's place.
    fs::create_directories(fs::path(place).parent_path());
    std::ofstream(place) << "mine";
    user.install_browser("edge");
    fs::create_directories(user.registration_place("edge"));
    const RunResult run = user.run({"uninstall-host"});
    EXPECT_EQ(run.out, kNothingRemoved);
    EXPECT_EQ(read_file(place), "mine");
    EXPECT_TRUE(fs::is_directory(user.registration_place("edge")));
  }
}

TEST(RegistrationOptions, MessagesAndStatus) {
  constexpr char kTail[] = "; use chrome, edge, brave, chromium or all\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"install-host", "--extension-id"}, "--extension-id needs a value\n"},
      {{"install-host", "--browser"}, "--browser needs a value\n"},
      {{"install-host", "--browser", "Chrome"},
       "unsupported browser \"Chrome\"" + std::string(kTail)},
      {{"install-host", "--browser", "firefox,all"},
       "unsupported browser \"firefox\"" + std::string(kTail)},
      {{"install-host", "--browser", "--extension-id"},
       "unsupported browser \"--extension-id\"" + std::string(kTail)},
      {{"install-host", "--browser", " fire fox "},
       "unsupported browser \"fire fox\"" + std::string(kTail)},
      {{"install-host", "--browser", ","}, "no browser selected\n"},
      {{"install-host", "--browser", ""}, "no browser selected\n"},
      {{"install-host", "extra"}, "unknown option extra\n"},
      {{"install-host", "--browser=chrome"}, "unknown option --browser=chrome\n"},
      {{"install-host", "--bogus", "--browser"}, "unknown option --bogus\n"},
      {{"repair-host", "--browser", "edge", "--browser"}, "--browser needs a value\n"},
      {{"uninstall-host", "--browser", "chrome,,safari"},
       "unsupported browser \"safari\"" + std::string(kTail)},
      {{"uninstall-host", "-b"}, "unknown option -b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult run = run_companion(c.args);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, 2);
  }
  // A list that parses goes on to the next check: here the missing extension ID.
  const RunResult all = run_companion({"install-host", "--browser", "edge,all,firefox"});
  EXPECT_EQ(
      all.err,
      "no extension id is known yet; pass --extension-id with the id shown in the extension\n");
  EXPECT_EQ(all.status, 1);
}

TEST(Install, WithoutAHomeNothingIsWritten) {
  if (TestUser::on_windows()) GTEST_SKIP() << "Windows keeps its own rule for a missing home";
  const std::vector<std::vector<std::string>> commands = {
      {"install-host", "--browser", "chromium", "--extension-id", kIdA},
      {"install-host", "--extension-id", kIdA},
      {"repair-host", "--browser", "chromium", "--extension-id", kIdA},
      {"uninstall-host", "--browser", "chromium"},
  };
  const std::vector<std::pair<const char*, EnvChanges>> homes = {
      {"no variables", {}},
      {"empty HOME", {{"HOME", ""}}},
      {"relative HOME", {{"HOME", "home"}}},
      {"relative XDG folders", {{"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"}}},
      {"no config folder", {{"XDG_DATA_HOME", "/nonexistent/data"}}},
  };
  for (const auto& [home, changes] : homes) {
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(std::string(home) + ": " + args[0] + " " + args[1]);
      EnvChanges env = {{"HOME", std::nullopt},
                        {"XDG_CONFIG_HOME", std::nullopt},
                        {"XDG_DATA_HOME", std::nullopt},
                        {"USERPROFILE", std::nullopt}};
      for (const auto& [name, value] : changes) env[name] = value;
      // The current directory holds what a browser's config folder would hold there.
      const std::string here = temp_directory();
      fs::create_directories(here + "/chromium");
      const RunResult run = run_companion(args, {.env = env, .directory = here});
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err,
                "quorvel-companion: no home directory: set HOME (or XDG_DATA_HOME and "
                "XDG_CONFIG_HOME) to an absolute path and run this command again\n");
      EXPECT_EQ(run.status, 1);
      std::vector<std::string> entries;
      for (const auto& entry : fs::recursive_directory_iterator(here)) {
        entries.push_back(fs::relative(entry.path(), here).string());
      }
      EXPECT_EQ(entries, std::vector<std::string>{"chromium"});
      EXPECT_FALSE(fs::exists("/nonexistent"));
    }
  }
}

}  // namespace
}  // namespace quorvel::testing
