// The doctor as a user runs it, in each state a registration can be in, on Linux and under
// wine, each with a user of its own (see registration_user.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "process/registration_user.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const std::string kId(32, 'c');
const std::string kOrigin = "chrome-extension://" + kId + "/";
const std::vector<std::string> kBrowserIds = {"chrome", "edge", "brave", "chromium"};
constexpr char kHint[] =
    "\nRun `quorvel-companion repair-host --extension-id <id>` to rebuild the registration.\n";

std::string platform_line() {
  return TestUser::on_windows() ? "Platform: windows x86_64\n" : "Platform: linux x86_64\n";
}

// `states` names the browsers that are not "not registered".
std::string expected_text(const TestUser& user, const std::map<std::string, std::string>& states,
                          bool ready) {
  std::string text = "Quorvel Companion 0.3.4\n" + platform_line() +
                     "Executable: " + TestUser::executable_shown() + "\n" +
                     "Bridge endpoint: " + user.bridge_endpoint_shown() + "\n";
  for (const std::string& id : kBrowserIds) {
    const auto state = states.find(id);
    text += "  " + id + (user.browser_installed(id) ? "" : " (not installed)") + ": " +
            (state == states.end() ? "not registered" : state->second) + "\n";
  }
  return ready ? text : text + kHint;
}

struct BrowserExpectation {
  bool registered = false;
  bool origins = false;
  bool launcher = false;
};

Json expected_json(const TestUser& user, const std::map<std::string, BrowserExpectation>& browsers,
                   bool ready) {
  Json document = {{"platform", TestUser::on_windows() ? "windows" : "linux"},
                   {"architecture", "x86_64"},
                   {"version", "0.3.4"},
                   {"bridgeEndpoint", user.bridge_endpoint_shown()},
                   {"executable", TestUser::executable_shown()},
                   {"ready", ready},
                   {"browsers", Json::array()}};
  for (const std::string& id : kBrowserIds) {
    const auto found = browsers.find(id);
    const BrowserExpectation expectation =
        found == browsers.end() ? BrowserExpectation{} : found->second;
    document["browsers"].push_back(
        {{"id", id},
         {"installed", user.browser_installed(id)},
         {"registered", expectation.registered},
         {"manifest", user.manifest_shown()},
         {"origins", expectation.origins ? Json::array({kOrigin}) : Json::array()},
         {"launcherPresent", expectation.launcher}});
  }
  return document;
}

void register_browsers(TestUser& user, const std::string& list) {
  const RunResult run = user.run({"install-host", "--browser", list, "--extension-id", kId});
  ASSERT_EQ(run.status, 0) << run.err;
}

void rewrite_manifest(const TestUser& user, const std::function<void(Json&)>& change) {
  std::ifstream in(user.manifest_file());
  Json manifest = Json::parse(in);
  change(manifest);
  std::ofstream(user.manifest_file(), std::ios::trunc) << manifest.dump(2) << "\n";
}

TEST(Doctor, FreshlyRegisteredForChromeOnly) {
  TestUser user;
  user.install_browser("chrome");
  register_browsers(user, "chrome");

  const RunResult text = user.run({"doctor"});
  EXPECT_EQ(text.out, expected_text(user, {{"chrome", "registered"}}, true));
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.status, 0);

  // Every browser reads the one manifest, registered or not.
  const BrowserExpectation unregistered{false, true, true};
  const RunResult json = user.run({"doctor", "--json"});
  EXPECT_EQ(json.out, expected_json(user,
                                    {{"chrome", {true, true, true}},
                                     {"edge", unregistered},
                                     {"brave", unregistered},
                                     {"chromium", unregistered}},
                                    true)
                              .dump(2) +
                          "\n");
  EXPECT_EQ(json.status, 0);
}

TEST(Doctor, NothingRegistered) {
  TestUser user;
  const RunResult text = user.run({"doctor"});
  EXPECT_EQ(text.out, expected_text(user, {}, false));
  EXPECT_EQ(text.status, 1);
  const RunResult json = user.run({"doctor", "--json"});
  EXPECT_EQ(json.out, expected_json(user, {}, false).dump(2) + "\n");
  EXPECT_EQ(json.status, 1);
}

TEST(Doctor, BrokenRegistrations) {
  struct Case {
    const char* name;
    std::function<void(const TestUser&)> change;
    std::map<std::string, std::string> states;
    bool origins;
  };
  const std::string missing = "registered, launcher missing";
  const Case cases[] = {
      {"the launcher moved away",
       [](const TestUser& user) {
         rewrite_manifest(user, [&](Json& manifest) {
           manifest["path"] = TestUser::system_path(user.folder() + "/moved/quorvel-companion");
         });
       },
       {{"chrome", missing}, {"edge", missing}},
       true},
      {"the manifest was deleted",
       [](const TestUser& user) { fs::remove(user.manifest_file()); },
       {{"chrome", missing}, {"edge", missing}},
       false},
      {"another host's name",
       [](const TestUser& user) {
         rewrite_manifest(user, [](Json& manifest) { manifest["name"] = "com.other.host"; });
       },
       {},
       true},
      {"not JSON",
       [](const TestUser& user) { std::ofstream(user.manifest_file(), std::ios::trunc) << "{"; },
       {{"chrome", missing}, {"edge", missing}},
       false},
      {"registrations spelt differently",
       [](const TestUser& user) {
         std::string other_case = user.manifest_shown();
         other_case.replace(other_case.find("NativeMessagingHosts"), 20, "nativemessaginghosts");
         user.set_registration("chrome", other_case);
         std::string same = user.manifest_shown();
         if (TestUser::on_windows()) {
           std::ranges::replace(same, '\\', '/');
           same[0] = 'z';
         } else {
           same.replace(same.find("/NativeMessagingHosts/"), 1, "//./");
         }
         user.set_registration("edge", same);
       },
       {{"edge", "registered"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUser user;
    user.install_browser("chrome");
    user.install_browser("edge");
    register_browsers(user, "chrome,edge");
    c.change(user);
    const bool ready = std::ranges::any_of(
        c.states, [](const auto& state) { return state.second == "registered"; });

    const RunResult text = user.run({"doctor"});
    EXPECT_EQ(text.out, expected_text(user, c.states, ready));
    EXPECT_EQ(text.status, ready ? 0 : 1);

    const RunResult json = user.run({"doctor", "--json"});
    const Json document = output_json(json);
    EXPECT_EQ(document["ready"], ready);
    EXPECT_EQ(document["browsers"][0]["origins"],
              c.origins ? Json::array({kOrigin}) : Json::array());
    EXPECT_EQ(json.status, ready ? 0 : 1);
  }
}

TEST(Doctor, ABrowserInstalledOnlyAsAFlatpak) {
  if (TestUser::on_windows()) GTEST_SKIP() << "Flatpak is a Linux packaging";
  TestUser user;
  if (user.browser_installed("brave")) GTEST_SKIP() << "Brave is installed on this machine";
  user.install_flatpak("brave");
  const std::string reason =
      "installed only as a Flatpak (com.brave.Browser), and the Flatpak sandbox does not let it "
      "start programs from outside the Flatpak";

  // Installed, not registered, and a note after the browser lines.
  const RunResult text = user.run({"doctor"});
  std::string want = expected_text(user, {}, false);
  want.insert(want.rfind(kHint), "Note: brave is " + reason + ".\n");
  EXPECT_EQ(text.out, want);
  EXPECT_EQ(text.status, 1);

  // The reason closes that browser's object; the others are as ever.
  const RunResult json = user.run({"doctor", "--json"});
  Json document = expected_json(user, {}, false);
  ASSERT_EQ(document["browsers"][2]["id"], "brave");
  EXPECT_EQ(document["browsers"][2]["installed"], true);
  document["browsers"][2]["unusableReason"] = reason;
  EXPECT_EQ(json.out, document.dump(2) + "\n");
  EXPECT_EQ(json.status, 1);
}

TEST(Doctor, JsonOnlyForTheExactFlag) {
  TestUser user;
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"doctor", "--json"}, true},           {{"doctor", "x", "--json"}, true},
      {{"doctor", "--json", "--json"}, true}, {{"doctor", "--JSON"}, false},
      {{"doctor", "--json=1"}, false},        {{"doctor", "json"}, false},
  };
  for (const auto& [args, json] : cases) {
    SCOPED_TRACE(args.back());
    const RunResult run = user.run(args);
    EXPECT_EQ(run.out.starts_with("{\n"), json);
    EXPECT_EQ(run.out.starts_with("Quorvel Companion 0.3.4\n"), !json);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
  }
}

TEST(Doctor, WithoutAHome) {
  if (TestUser::on_windows()) GTEST_SKIP() << "wine always sets USERPROFILE";
  // What a registration made without a home once left in the current directory: a manifest
  // there, and a chromium link to its bare name, which resolves to the link itself.
  const std::string here = temp_directory();
  fs::create_directories(here + "/chromium/NativeMessagingHosts");
  fs::create_symlink(kManifestName, here + "/chromium/NativeMessagingHosts/" + kManifestName);
  Json manifest = {{"name", "com.quorvel.review_bridge"},
                   {"path", TestUser::executable_shown()},
                   {"type", "stdio"},
                   {"allowed_origins", Json::array({kOrigin})}};
  std::ofstream(here + "/" + kManifestName) << manifest.dump();

  const RunResult run =
      run_companion({"doctor", "--json"}, {.env = {{"HOME", std::nullopt},
                                                   {"XDG_CONFIG_HOME", std::nullopt},
                                                   {"XDG_DATA_HOME", std::nullopt},
                                                   {"USERPROFILE", std::nullopt}},
                                           .directory = here});
  const Json document = output_json(run);
  // No home: no bridge socket, no manifest location, and nothing in the current directory
  // counts as a registration.
  EXPECT_EQ(document["bridgeEndpoint"], "<unresolved>");
  for (const Json& browser : document["browsers"]) {
    SCOPED_TRACE(browser["id"].get<std::string>());
    EXPECT_EQ(browser["manifest"], "");
    EXPECT_EQ(browser["registered"], false);
  }
  EXPECT_EQ(document["ready"], false);
  EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace quorvel::testing
