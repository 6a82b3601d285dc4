#include "doctor/report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "fakes/install_fakes.h"

namespace quorvel::doctor {
namespace {

using install::fakes::FakeRules;
using install::fakes::ScratchFolder;

constexpr char kOrigin[] = "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/";

TEST(DoctorGathering, ReadsTheRegistrationAndOurOwnManifest) {
  ScratchFolder scratch;
  const std::string manifest = scratch / "m.json";
  const std::string launcher = scratch.path();  // anything that exists
  const std::string good = R"({"name": "com.quorvel.review_bridge", "path": ")" + launcher +
                           R"(", "allowed_origins": [")" + kOrigin + R"(", 7, null]})";
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no manifest file
    std::optional<std::string> registration;
    bool registered;
    bool origins;
    bool launcher_present;
  };
  const Case cases[] = {
      {"ready", good, manifest, true, true, true},
      {"same path, other spelling", good, scratch.path() + "//./m.json", true, true, true},
      {"a folder name in other case", good, scratch.path() + "/M.json", false, true, true},
      {"no registration", good, std::nullopt, false, true, true},
      {"registration elsewhere", good, "/elsewhere/m.json", false, true, true},
      {"other host name", R"({"name": "com.other", "path": "/"})", manifest, false, false, true},
      {"no host name", R"({"path": "/"})", manifest, false, false, true},
      {"host name not a string", R"({"name": 1, "path": "/"})", manifest, false, false, true},
      {"launcher moved away", R"({"name": "com.quorvel.review_bridge", "path": "/gone/x"})",
       manifest, true, false, false},
      {"launcher not a string", R"({"name": "com.quorvel.review_bridge", "path": ["/"]})", manifest,
       true, false, false},
      {"relative launcher from the current directory",
       R"({"name": "com.quorvel.review_bridge", "path": "."})", manifest, true, false, true},
      {"origins not an array",
       R"({"name": "com.quorvel.review_bridge", "path": "/", "allowed_origins": "x"})", manifest,
       true, false, true},
      {"manifest deleted", std::nullopt, manifest, true, false, false},
      {"not JSON", "not json", manifest, true, false, false},
      {"not an object", R"(["com.quorvel.review_bridge"])", manifest, true, false, false},
      {"not UTF-8", "{\"name\": \"com.quorvel.review_bridge\", \"path\": \"/\xFF\"}", manifest,
       true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRules rules(manifest);
    rules.installed = {"edge"};
    if (c.registration) rules.registrations["key/chrome"] = *c.registration;
    std::filesystem::remove(manifest);
    if (c.content) std::ofstream(manifest) << *c.content;

    const BrowserStatus status = gather_browser_status(rules, *install::find_browser("chrome"));
    EXPECT_EQ(status.id, "chrome");
    EXPECT_FALSE(status.installed);
    EXPECT_EQ(status.manifest, manifest);
    EXPECT_EQ(status.registered, c.registered);
    EXPECT_EQ(status.origins,
              c.origins ? std::vector<std::string>{kOrigin} : std::vector<std::string>{});
    EXPECT_EQ(status.launcher_present, c.launcher_present);
  }
}

TEST(DoctorGathering, SaysWhyAnInstalledBrowserCannotUseARegistration) {
  ScratchFolder scratch;
  FakeRules rules(scratch / "m.json");
  rules.installed = {"chrome", "chromium"};
  rules.unusable = {{"chromium", "installed only as a snap"}};
  EXPECT_EQ(gather_browser_status(rules, *install::find_browser("chrome")).unusable, std::nullopt);
  EXPECT_EQ(gather_browser_status(rules, *install::find_browser("chromium")).unusable,
            "installed only as a snap");
}

DoctorReport sample_report(bool chrome_ready) {
  DoctorReport report{"windows",
                      "x86_64",
                      "0.3.4",
                      "C:\\Tools\\quorvel-companion.exe",
                      "\\\\.\\pipe\\quorvel-browser-default",
                      chrome_ready,
                      {}};
  const std::string manifest =
      "C:\\L\\Quorvel\\NativeMessagingHosts\\com.quorvel.review_bridge.json";
  report.browsers = {
      {"chrome", true, true, manifest, {kOrigin}, chrome_ready},
      {"edge", false, true, manifest, {kOrigin}, chrome_ready},
      {"brave", false, false, manifest, {kOrigin}, chrome_ready},
      {"chromium", true, false, manifest, {kOrigin}, chrome_ready},
  };
  return report;
}

TEST(DoctorReport, TextForm) {
  const std::string head =
      "Quorvel Companion 0.3.4\n"
      "Platform: windows x86_64\n"
      "Executable: C:\\Tools\\quorvel-companion.exe\n"
      "Bridge endpoint: \\\\.\\pipe\\quorvel-browser-default\n";
  EXPECT_EQ(report_text(sample_report(true)), head +
                                                  "  chrome: registered\n"
                                                  "  edge (not installed): registered\n"
                                                  "  brave (not installed): not registered\n"
                                                  "  chromium: not registered\n");
  EXPECT_EQ(report_text(sample_report(false)),
            head +
                "  chrome: registered, launcher missing\n"
                "  edge (not installed): registered, launcher missing\n"
                "  brave (not installed): not registered\n"
                "  chromium: not registered\n"
                "\n"
                "Run `quorvel-companion repair-host --extension-id <id>` to rebuild the "
                "registration.\n");
}

TEST(DoctorReport, UnusableBrowsersGetANoteAfterTheBrowserLines) {
  DoctorReport report = sample_report(false);
  report.browsers[1].unusable = "installed only as a Flatpak (com.microsoft.Edge)";
  report.browsers[3].unusable = "installed only as a snap";
  EXPECT_EQ(report_text(report),
            "Quorvel Companion 0.3.4\n"
            "Platform: windows x86_64\n"
            "Executable: C:\\Tools\\quorvel-companion.exe\n"
            "Bridge endpoint: \\\\.\\pipe\\quorvel-browser-default\n"
            "  chrome: registered, launcher missing\n"
            "  edge (not installed): registered, launcher missing\n"
            "  brave (not installed): not registered\n"
            "  chromium: not registered\n"
            "Note: edge is installed only as a Flatpak (com.microsoft.Edge).\n"
            "Note: chromium is installed only as a snap.\n"
            "\n"
            "Run `quorvel-companion repair-host --extension-id <id>` to rebuild the "
            "registration.\n");

  // The member closes that browser's object only.
  report.browsers.resize(2);
  const std::string json = report_json(report);
  EXPECT_NE(json.find("      \"launcherPresent\": false,\n"
                      "      \"unusableReason\": \"installed only as a Flatpak "
                      "(com.microsoft.Edge)\"\n"
                      "    }\n"
                      "  ]\n"),
            std::string::npos)
      << json;
  EXPECT_EQ(json.find("unusableReason"), json.rfind("unusableReason"));
}

TEST(DoctorReport, NamesTheChannelsSeenAndTheFoldersLeftUnregistered) {
  DoctorReport report = sample_report(true);
  report.browsers[0].seen = {"Canary"};
  report.browsers[1].seen = {"stable", "Beta"};
  report.browsers[1].unregistered = {"Beta"};
  EXPECT_EQ(report_text(report),
            "Quorvel Companion 0.3.4\n"
            "Platform: windows x86_64\n"
            "Executable: C:\\Tools\\quorvel-companion.exe\n"
            "Bridge endpoint: \\\\.\\pipe\\quorvel-browser-default\n"
            "  chrome (Canary): registered\n"
            "  edge (stable, Beta) (not installed): registered\n"
            "  brave (not installed): not registered\n"
            "  chromium: not registered\n"
            "Note: edge (Beta) reads hosts from a folder of its own, where it is not registered; "
            "run `quorvel-companion repair-host` to register it there.\n");
  report.browsers.resize(1);
  const std::string json = report_json(report);
  EXPECT_NE(json.find("      \"launcherPresent\": true,\n"
                      "      \"seen\": [\n"
                      "        \"Canary\"\n"
                      "      ]\n"),
            std::string::npos)
      << json;
}

TEST(DoctorGathering, AFolderOfTheRowWithoutARegistrationIsNamed) {
  ScratchFolder scratch;
  const std::string manifest = scratch / "m.json";
  std::ofstream(manifest) << R"({"name": "com.quorvel.review_bridge", "path": "/"})";
  // Places of their own, as Linux gives Chrome's channels.
  class PlacesRules final : public install::RegistrationRules {
   public:
    explicit PlacesRules(std::string manifest) : manifest_(std::move(manifest)) {}
    bool is_browser_installed(const install::BrowserSpec&) const override { return true; }
    std::string manifest_path() const override { return manifest_; }
    std::string registration_key(const install::BrowserSpec&) const override { return "own"; }
    std::vector<install::RegistrationPlace> registration_places(
        const install::BrowserSpec&) const override {
      return {{"own", {}, false}, {"beta", "Beta", true}, {"dev", "Dev", true}};
    }
    std::vector<std::string> editions_seen(const install::BrowserSpec&) const override {
      return {"Beta", "Dev"};
    }
    std::optional<std::string> read_registration(std::string_view key) const override {
      const auto found = values.find(std::string(key));
      if (found == values.end()) return std::nullopt;
      return found->second;
    }
    std::expected<void, std::string> write_registration(std::string_view,
                                                        const std::string&) override {
      return {};
    }
    std::expected<void, std::string> delete_registration(std::string_view) override { return {}; }
    std::map<std::string, std::string> values;

   private:
    std::string manifest_;
  } rules(manifest);
  const install::BrowserSpec& chrome = *install::find_browser("chrome");

  BrowserStatus status = gather_browser_status(rules, chrome);
  EXPECT_FALSE(status.registered);
  EXPECT_EQ(status.seen, (std::vector<std::string>{"Beta", "Dev"}));
  EXPECT_TRUE(status.unregistered.empty());  // the repair hint says it all

  rules.values = {{"dev", manifest}, {"beta", "/elsewhere.json"}};
  status = gather_browser_status(rules, chrome);
  EXPECT_TRUE(status.registered);
  EXPECT_TRUE(status.launcher_present);
  EXPECT_EQ(status.unregistered, std::vector<std::string>{"Beta"});
}

TEST(DoctorGathering, PoliciesAndTheMachineRegistrationDecideWhatTheBrowserUses) {
  ScratchFolder scratch;
  const std::string user_manifest = scratch / "user.json";
  const std::string machine_manifest = scratch / "machine.json";
  const std::string good =
      R"({"name": "com.quorvel.review_bridge", "path": ")" + scratch.path() + R"("})";
  std::ofstream(user_manifest) << good;
  std::ofstream(machine_manifest) << good;
  using install::HostAccess;
  struct Case {
    const char* name;
    bool user_registered;
    bool machine_registered;
    std::optional<bool> user_level_hosts;
    std::optional<std::vector<std::string>> blocklist;
    bool uses_machine;
    bool usable;
    std::string line;  // the state after "  chrome: "
    bool note;
  };
  const Case cases[] = {
      {"user only, no policy", true, false, std::nullopt, std::nullopt, false, true, "registered",
       false},
      {"user only, per-user hosts off", true, false, false, std::nullopt, false, false,
       "registered, ignored by policy", true},
      {"both, per-user hosts off: the machine's", true, true, false, std::nullopt, true, true,
       "registered for every user", false},
      {"both, no policy: the user's first", true, true, std::nullopt, std::nullopt, false, true,
       "registered", false},
      {"machine only", false, true, std::nullopt, std::nullopt, true, true,
       "registered for every user", false},
      {"machine only, refused", false, true, std::nullopt, std::vector<std::string>{"*"}, true,
       false, "registered for every user, refused by policy", true},
      {"nothing, per-user hosts off", false, false, false, std::nullopt, false, false,
       "not registered", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRules rules(user_manifest);
    rules.installed = {"chrome"};
    if (c.user_registered) rules.registrations["key/chrome"] = user_manifest;
    install::MessagingPolicies policies;
    policies.user_level_hosts = c.user_level_hosts;
    policies.user_level_hosts_setting = {"NativeMessagingUserLevelHosts", "0", "HKLM\\P"};
    policies.blocklist = c.blocklist;
    policies.blocklist_setting = {"NativeMessagingBlocklist", "[\"*\"]", "HKLM\\P\\B"};
    rules.policies["chrome"] = policies;
    FakeRules machine_rules(machine_manifest);
    if (c.machine_registered) machine_rules.registrations["key/chrome"] = machine_manifest;

    const BrowserStatus status =
        gather_browser_status(rules, *install::find_browser("chrome"), &machine_rules);
    EXPECT_EQ(status.uses_machine, c.uses_machine);
    EXPECT_EQ(status.machine.has_value(), c.machine_registered);
    EXPECT_EQ(is_usable(status), c.usable);
    EXPECT_EQ(policy_step_of(status).has_value(), c.note);

    DoctorReport report = sample_report(true);
    report.browsers = {status};
    report.ready = is_usable(status);
    const std::string text = report_text(report);
    EXPECT_NE(text.find("  chrome: " + c.line + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Note: ") != std::string::npos, c.note) << text;
    const std::string json = report_json(report);
    EXPECT_EQ(json.find("\"policy\": {") != std::string::npos,
              c.user_level_hosts == false || c.blocklist.has_value())
        << json;
    EXPECT_EQ(json.find("\"uses\": \"machine\"") != std::string::npos,
              c.uses_machine && c.machine_registered)
        << json;
  }
}

TEST(DoctorReport, JsonForm) {
  DoctorReport report = sample_report(false);
  report.executable = "<unresolved>";
  report.browsers.resize(2);
  report.browsers[1].origins.clear();
  EXPECT_EQ(report_json(report),
            "{\n"
            "  \"platform\": \"windows\",\n"
            "  \"architecture\": \"x86_64\",\n"
            "  \"version\": \"0.3.4\",\n"
            "  \"bridgeEndpoint\": \"\\\\\\\\.\\\\pipe\\\\quorvel-browser-default\",\n"
            "  \"executable\": \"<unresolved>\",\n"
            "  \"ready\": false,\n"
            "  \"browsers\": [\n"
            "    {\n"
            "      \"id\": \"chrome\",\n"
            "      \"installed\": true,\n"
            "      \"registered\": true,\n"
            "      \"manifest\": "
            "\"C:\\\\L\\\\Quorvel\\\\NativeMessagingHosts\\\\com.quorvel.review_bridge.json\",\n"
            "      \"origins\": [\n"
            "        \"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/\"\n"
            "      ],\n"
            "      \"launcherPresent\": false\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"edge\",\n"
            "      \"installed\": false,\n"
            "      \"registered\": true,\n"
            "      \"manifest\": "
            "\"C:\\\\L\\\\Quorvel\\\\NativeMessagingHosts\\\\com.quorvel.review_bridge.json\",\n"
            "      \"origins\": [],\n"
            "      \"launcherPresent\": false\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

}  // namespace
}  // namespace quorvel::doctor
