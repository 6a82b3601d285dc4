#include "install/remove.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "fakes/install_fakes.h"

namespace quorvel::install {
namespace {

using fakes::FakeRules;
using fakes::ScratchFolder;

std::vector<BrowserSpec> all_browsers() {
  return {kSupportedBrowsers.begin(), kSupportedBrowsers.end()};
}

class RemoveRegistrations : public ::testing::Test {
 protected:
  void write_manifest() { std::ofstream(rules.manifest_path()) << "{}"; }
  bool manifest_exists() const { return std::filesystem::exists(rules.manifest_path()); }

  ScratchFolder scratch;
  FakeRules rules{scratch / "com.quorvel.review_bridge.json"};
};

TEST_F(RemoveRegistrations, OwnRegistrationsAndTheManifestGo) {
  rules.installed = {"chrome", "edge"};
  rules.registrations = {{"key/chrome", rules.manifest_path()},
                         {"key/edge", rules.manifest_path()}};
  write_manifest();
  // Read-only does not protect it.
  ::chmod(rules.manifest_path().c_str(), 0444);
  EXPECT_EQ(remove_registrations(rules, all_browsers()), true);
  EXPECT_TRUE(rules.registrations.empty());
  EXPECT_FALSE(manifest_exists());
  // Nothing left: a second run removes nothing.
  EXPECT_EQ(remove_registrations(rules, all_browsers()), false);
}

TEST_F(RemoveRegistrations, OwnershipIsTheManifestPathComparedByComponents) {
  rules.installed = {"chrome", "edge"};
  rules.registrations = {{"key/chrome", "/elsewhere/com.quorvel.review_bridge.json"}};
  // A foreign value is deleted too, but it is not this program's registration.
  EXPECT_EQ(remove_registrations(rules, all_browsers()), false);
  EXPECT_TRUE(rules.registrations.empty());

  rules.registrations = {{"key/edge", scratch.path() + "//./com.quorvel.review_bridge.json"}};
  EXPECT_EQ(remove_registrations(rules, all_browsers()), true);
}

TEST_F(RemoveRegistrations, BrowsersNotInstalledOrNotChosenAreNotTouched) {
  rules.installed = {"edge"};
  rules.registrations = {{"key/chrome", rules.manifest_path()},
                         {"key/edge", rules.manifest_path()}};
  write_manifest();
  const std::vector<BrowserSpec> chrome_only = {*find_browser("chrome")};
  EXPECT_EQ(remove_registrations(rules, chrome_only), false);
  EXPECT_EQ(rules.registrations.size(), 2u);
  EXPECT_TRUE(manifest_exists());
  EXPECT_EQ(rules.reads, 0);
}

TEST_F(RemoveRegistrations, TheManifestGoesWithTheLastRegistrationNamingIt) {
  const std::string ours = rules.manifest_path();
  const std::string ours_spelt_otherwise = scratch.path() + "//./com.quorvel.review_bridge.json";
  struct Case {
    const char* name;
    std::set<std::string> installed;
    std::map<std::string, std::string> registrations;
    std::vector<std::string> chosen;
    bool removed;
    bool manifest_stays;
    std::set<std::string> remaining;
  };
  const Case cases[] = {
      {"one of two",
       {"chrome", "edge"},
       {{"key/chrome", ours}, {"key/edge", ours}},
       {"edge"},
       true,
       true,
       {"key/chrome"}},
      {"the last one", {"chrome"}, {{"key/chrome", ours}}, {"chrome"}, true, false, {}},
      {"all of them by default",
       {"chrome", "edge"},
       {{"key/chrome", ours}, {"key/edge", ours}},
       {"chrome", "edge", "brave", "chromium"},
       true,
       false,
       {}},
      // A registration that stays is one the browser still uses, installed or not.
      {"a browser not installed names it",
       {"chrome"},
       {{"key/chrome", ours}, {"key/brave", ours}},
       {"chrome", "edge", "brave", "chromium"},
       true,
       true,
       {"key/brave"}},
      {"a browser not chosen names it otherwise spelt",
       {"chrome", "edge"},
       {{"key/chrome", ours}, {"key/edge", ours_spelt_otherwise}},
       {"chrome"},
       true,
       true,
       {"key/edge"}},
      {"a foreign registration does not keep it",
       {"chrome"},
       {{"key/chrome", ours}, {"key/edge", "/elsewhere/com.quorvel.review_bridge.json"}},
       {"chrome"},
       true,
       false,
       {"key/edge"}},
      {"no registration at all", {"chrome"}, {}, {"chrome"}, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rules.installed = c.installed;
    rules.registrations = c.registrations;
    write_manifest();
    std::vector<BrowserSpec> chosen;
    for (const std::string& id : c.chosen) chosen.push_back(*find_browser(id));
    EXPECT_EQ(remove_registrations(rules, chosen), c.removed);
    EXPECT_EQ(manifest_exists(), c.manifest_stays);
    std::set<std::string> remaining;
    for (const auto& [key, value] : rules.registrations) remaining.insert(key);
    EXPECT_EQ(remaining, c.remaining);
  }
}

TEST_F(RemoveRegistrations, AKeyWithoutAValueStays) {
  rules.installed = {"chrome"};
  EXPECT_EQ(remove_registrations(rules, all_browsers()), false);
  EXPECT_TRUE(rules.deleted.empty());
}

TEST_F(RemoveRegistrations, AFailedDeletionCountsOnlyWhenTheValueStays) {
  rules.installed = {"chrome", "edge"};
  rules.delete_error = "Access denied. (0x80070005)";
  rules.registrations = {{"key/chrome", rules.manifest_path()},
                         {"key/edge", rules.manifest_path()}};
  write_manifest();
  EXPECT_EQ(remove_registrations(rules, all_browsers()).error(), "Access denied. (0x80070005)");
  // It stopped at the first browser, before the manifest.
  EXPECT_EQ(rules.deleted, std::set<std::string>{"key/chrome"});
  EXPECT_TRUE(manifest_exists());

  rules.delete_keeps_value = false;
  EXPECT_EQ(remove_registrations(rules, all_browsers()), true);
  EXPECT_FALSE(manifest_exists());
}

}  // namespace
}  // namespace quorvel::install
