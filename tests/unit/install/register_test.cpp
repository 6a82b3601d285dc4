#include "install/register.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes/install_fakes.h"
#include "ids/extension_id.h"
#include "install/manifest.h"

namespace quorvel::install {
namespace {

using fakes::FakeRules;
using fakes::ScratchFolder;

constexpr std::string_view kIdA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr std::string_view kIdB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

std::vector<BrowserSpec> all_browsers() {
  return {kSupportedBrowsers.begin(), kSupportedBrowsers.end()};
}

std::string read(const std::string& path) {
  std::stringstream content;
  content << std::ifstream(path).rdbuf();
  return content.str();
}

class RegisterHost : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  // The manifest's folder does not exist yet: the writer makes it.
  FakeRules rules{scratch / "data/quorvel/NativeMessagingHosts/com.quorvel.review_bridge.json"};
  // Any absolute path that exists stands in for the executable.
  std::string executable = scratch.path();
};

TEST_F(RegisterHost, RegistersInstalledBrowsersInOrderAndSkipsTheRest) {
  rules.installed = {"chrome", "brave"};
  const std::vector<std::string> ids = {std::string(kIdB), std::string(kIdA), std::string(kIdB)};
  const auto report = register_host(rules, all_browsers(), ids, executable);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->registered, (std::vector<std::string>{"chrome", "brave"}));
  EXPECT_EQ(report->skipped, (std::vector<std::string>{"edge", "chromium"}));
  const std::vector<std::string> origins = {ids::extension_origin(kIdA),
                                            ids::extension_origin(kIdB)};
  EXPECT_EQ(report->origins, origins);

  const std::string manifest = rules.manifest_path();
  EXPECT_EQ(read(manifest), manifest_text(executable, origins));
  EXPECT_FALSE(std::filesystem::exists(manifest + ".tmp"));
  EXPECT_EQ(rules.registrations, (std::map<std::string, std::string>{{"key/chrome", manifest},
                                                                     {"key/brave", manifest}}));
}

TEST_F(RegisterHost, BrowsersNamedByTheUserAreRegisteredEvenWhenNotFound) {
  rules.installed = {"brave"};
  rules.unusable = {{"brave", "installed only as a snap"}};
  const std::vector<BrowserSpec> named = {*find_browser("edge"), *find_browser("chrome"),
                                          *find_browser("brave")};
  const std::vector<std::string> ids = {std::string(kIdA)};
  const auto report = register_host(rules, named, ids, executable, Choice::kNamed);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->registered, (std::vector<std::string>{"edge", "chrome"}));
  EXPECT_EQ(report->undetected, (std::vector<std::string>{"edge", "chrome"}));
  // A build that is there but cannot start this program stays skipped, named or not.
  EXPECT_EQ(report->skipped, (std::vector<std::string>{"brave"}));
  const std::string manifest = rules.manifest_path();
  EXPECT_EQ(rules.registrations,
            (std::map<std::string, std::string>{{"key/edge", manifest}, {"key/chrome", manifest}}));

  // Chosen by detection, the same browsers are skipped.
  FakeRules detected(scratch / "other.json");
  const auto skipped = register_host(detected, named, ids, executable);
  ASSERT_TRUE(skipped) << skipped.error();
  EXPECT_TRUE(skipped->registered.empty());
  EXPECT_TRUE(skipped->undetected.empty());
  EXPECT_TRUE(detected.registrations.empty());
}

TEST_F(RegisterHost, SkipsAnInstalledBrowserThatCannotUseARegistration) {
  rules.installed = {"chrome", "chromium"};
  rules.unusable = {{"chromium", "installed only as a snap"}};
  const std::vector<std::string> ids = {std::string(kIdA)};
  const auto report = register_host(rules, all_browsers(), ids, executable);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->registered, std::vector<std::string>{"chrome"});
  EXPECT_EQ(report->skipped, (std::vector<std::string>{"edge", "brave", "chromium"}));
  EXPECT_EQ(report->unusable,
            (std::map<std::string, std::string>{{"chromium", "installed only as a snap"}}));
  EXPECT_EQ(rules.registrations,
            (std::map<std::string, std::string>{{"key/chrome", rules.manifest_path()}}));

  // Nothing at all is written when no chosen browser can use a registration.
  std::filesystem::remove(rules.manifest_path());
  rules.registrations.clear();
  const std::vector<BrowserSpec> chromium = {*find_browser("chromium")};
  const auto alone = register_host(rules, chromium, ids, executable);
  ASSERT_TRUE(alone) << alone.error();
  EXPECT_TRUE(alone->registered.empty());
  EXPECT_EQ(alone->skipped, std::vector<std::string>{"chromium"});
  EXPECT_FALSE(std::filesystem::exists(rules.manifest_path()));
  EXPECT_TRUE(rules.registrations.empty());
}

TEST_F(RegisterHost, RefusesBeforeWritingAnything) {
  rules.installed = {"chrome"};
  const std::string id(kIdA);
  struct Case {
    const char* name;
    std::string executable;
    std::vector<std::string> ids;
    std::string error;
  };
  const Case cases[] = {
      {"relative executable",
       "quorvel-companion",
       {id},
       "the Companion executable must be an absolute, existing path"},
      {"missing executable",
       scratch / "gone",
       {id},
       "the Companion executable must be an absolute, existing path"},
      {"executable checked before the ids",
       "rel",
       {},
       "the Companion executable must be an absolute, existing path"},
      {"no id",
       executable,
       {},
       "no extension id is known yet; pass --extension-id with the id shown in the extension"},
      {"31 letters",
       executable,
       {id, id.substr(1)},
       "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" is not a 32-character Chrome extension id (letters "
       "a-p)"},
      {"the first bad id is named",
       executable,
       {"Q", id, "x\ty"},
       "\"Q\" is not a 32-character Chrome extension id (letters a-p)"},
      {"blank and tab in quoted form",
       executable,
       {" " + id.substr(1) + "\t"},
       "\" aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\\t\" is not a 32-character Chrome extension id "
       "(letters a-p)"},
      {"not Unicode", scratch.path() + "/\xFF", {id}, ""},
  };
  std::filesystem::create_directory(scratch.path() + "/\xFF");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto report = register_host(rules, all_browsers(), c.ids, c.executable);
    ASSERT_FALSE(report);
    if (!c.error.empty()) {
      EXPECT_EQ(report.error(), c.error);
    }
    EXPECT_FALSE(std::filesystem::exists(rules.manifest_path()));
    EXPECT_TRUE(rules.registrations.empty());
  }
}

TEST_F(RegisterHost, AFailedRegistrationStopsTheRunAndKeepsEarlierOnes) {
  rules.installed = {"chrome", "edge", "brave"};
  rules.write_failures["key/edge"] = "Access denied. (0x80070005)";
  const std::vector<std::string> ids = {std::string(kIdA)};
  const auto report = register_host(rules, all_browsers(), ids, executable);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "Access denied. (0x80070005)");
  EXPECT_TRUE(rules.registrations.contains("key/chrome"));
  EXPECT_FALSE(rules.registrations.contains("key/brave"));
}

TEST_F(RegisterHost, FileFailuresCarryTheSystemText) {
  rules.installed = {"chrome"};
  // A file where the manifest's folder should be.
  std::ofstream(scratch / "data") << "x";
  const std::vector<std::string> ids = {std::string(kIdA)};
  const auto report = register_host(rules, all_browsers(), ids, executable);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "Not a directory (os error 20)");
  EXPECT_TRUE(rules.registrations.empty());
}

TEST_F(RegisterHost, ASecondRunListsOnlyItsOwnIds) {
  rules.installed = {"chromium"};
  ASSERT_TRUE(register_host(rules, all_browsers(), std::vector{std::string(kIdA)}, executable));
  ASSERT_TRUE(register_host(rules, all_browsers(), std::vector{std::string(kIdB)}, executable));
  EXPECT_EQ(read(rules.manifest_path()),
            manifest_text(executable, std::vector{ids::extension_origin(kIdB)}));
}

}  // namespace
}  // namespace quorvel::install

namespace quorvel::install {
namespace {

// What repair-host keeps when it is given no --extension-id.
TEST_F(RegisterHost, KeepsTheIdsOfItsOwnManifestOnly) {
  EXPECT_TRUE(extension_ids_of_manifest(rules).empty());  // no manifest yet
  rules.installed = {"chrome"};
  const std::vector<std::string> ids = {std::string(kIdB), std::string(kIdA)};
  ASSERT_TRUE(register_host(rules, all_browsers(), ids, executable));
  EXPECT_EQ(extension_ids_of_manifest(rules),
            (std::vector<std::string>{std::string(kIdA), std::string(kIdB)}));

  const std::string path = rules.manifest_path();
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {R"({"name":"com.quorvel.review_bridge","allowed_origins":["chrome-extension://)"
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/\",7,\"https://x/\",\"chrome-extension://q/\"]}",
       {std::string(kIdA)}},
      {R"({"name":"com.other.host","allowed_origins":["chrome-extension://)"
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/\"]}",
       {}},
      {R"({"name":"com.quorvel.review_bridge","allowed_origins":"x"})", {}},
      {R"(["com.quorvel.review_bridge"])", {}},
      {"not json", {}},
  };
  for (const auto& [text, kept] : cases) {
    std::ofstream(path, std::ios::trunc) << text;
    EXPECT_EQ(extension_ids_of_manifest(rules), kept) << text;
  }
}

}  // namespace
}  // namespace quorvel::install
