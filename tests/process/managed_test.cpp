// Managed browsers and registrations for every user, on both builds. A browser policy that
// keeps the browser from starting the host is named by install-host, doctor and status; a
// policy that lets the host through changes no byte of their output. A registration for every
// user needs an administrator and a program that only an administrator can replace.
//
// Under wine the policies go into the prefix's registry (and are taken out again); on Linux
// into policy files under /etc that only the companion's own runs see: each run gets a mount
// namespace with an overlay on /etc, so the tests need root (CI runs as root) and never touch
// the machine's /etc.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "process/harness.h"
#include "process/registration_user.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kId[] = "abcdefghijklmnopabcdefghijklmnop";

struct BrowserPolicyPlace {
  const char* key;     // below HKLM or HKCU
  const char* folder;  // below /etc
};
const BrowserPolicyPlace kChrome{"SOFTWARE\\Policies\\Google\\Chrome", "opt/chrome/policies"};
const BrowserPolicyPlace kEdge{"SOFTWARE\\Policies\\Microsoft\\Edge", "opt/edge/policies"};

// Policies that the user's runs see, removed at the end.
class Policies {
 public:
  explicit Policies(TestUser& user) {
    if (TestUser::on_windows()) return;
    const std::string root = temp_directory();
    upper_ = root + "/upper";
    fs::create_directories(upper_);
    fs::create_directories(root + "/work");
    user.wrapper = {"unshare",
                    "-m",
                    "sh",
                    "-c",
                    "mount -t overlay overlay -o lowerdir=/etc,upperdir=" + upper_ +
                        ",workdir=" + root + "/work /etc && exec \"$@\"",
                    "sh"};
  }
  ~Policies() {
    for (const std::string& key : keys_) (void)run_wine_program({"reg", "delete", key, "/f"});
  }
  Policies(const Policies&) = delete;
  Policies& operator=(const Policies&) = delete;

  static bool can_run() { return TestUser::on_windows() || ::geteuid() == 0; }

  // A boolean policy: a REG_DWORD under the hive's key, or a file of its own.
  void set_flag(const char* hive, const BrowserPolicyPlace& place, const std::string& name,
                bool value) {
    if (TestUser::on_windows()) {
      const std::string key = std::string(hive) + "\\" + place.key;
      reg_add({"reg", "add", key, "/v", name, "/t", "REG_DWORD", "/d", value ? "1" : "0", "/f"});
      keys_.push_back(key);
      return;
    }
    write_file(place, name, std::string("{\"") + name + "\": " + (value ? "true" : "false") + "}");
  }
  // A list policy: numbered string values of a sub-key, or a JSON array.
  void set_list(const char* hive, const BrowserPolicyPlace& place, const std::string& name,
                const std::vector<std::string>& items) {
    if (TestUser::on_windows()) {
      const std::string key = std::string(hive) + "\\" + place.key + "\\" + name;
      for (std::size_t i = 0; i < items.size(); ++i) {
        reg_add(
            {"reg", "add", key, "/v", std::to_string(i + 1), "/t", "REG_SZ", "/d", items[i], "/f"});
      }
      keys_.push_back(key);
      return;
    }
    std::string array;
    for (const std::string& item : items) array += (array.empty() ? "\"" : ", \"") + item + "\"";
    write_file(place, name, "{\"" + name + "\": [" + array + "]}");
  }

  // Where the program says the policy is set.
  static std::string where(const char* hive, const BrowserPolicyPlace& place,
                           const std::string& name, bool list) {
    if (TestUser::on_windows()) {
      const std::string full =
          std::string(hive) == "HKLM" ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
      return full + "\\" + place.key + (list ? "\\" + name : "");
    }
    return "/etc/" + std::string(place.folder) + "/managed/" + name + ".json";
  }

  const std::string& upper() const { return upper_; }

 private:
  static void reg_add(const std::vector<std::string>& argv) {
    const RunResult added = run_wine_program(argv);
    ASSERT_EQ(added.status, 0) << added.err;
  }
  void write_file(const BrowserPolicyPlace& place, const std::string& name,
                  const std::string& text) {
    const fs::path folder = fs::path(upper_) / place.folder / "managed";
    fs::create_directories(folder);
    std::ofstream(folder / (name + ".json")) << text;
  }

  std::string upper_;
  std::vector<std::string> keys_;
};

// What the user sees, command by command.
struct Outputs {
  RunResult install, doctor, doctor_json, status;
};

Outputs run_all(const TestUser& user) {
  // A profile of its own, so that no host of another test answers.
  const EnvChanges profile = {{"QUORVEL_BROWSER_PROFILE", "managed-test"}};
  return {user.run({"install-host", "--browser", "chrome", "--extension-id", kId}),
          user.run({"doctor"}), user.run({"doctor", "--json"}), user.run({"status"}, profile)};
}

TEST(Managed, PoliciesGiveTheBrowsersVerdict) {
  if (!Policies::can_run()) GTEST_SKIP() << "the Linux runs need root for their own /etc";
  enum class Verdict { kNone, kUserIgnored, kRefused };
  struct Case {
    const char* name;
    void (*set)(Policies&);
    Verdict verdict;
    std::string policy;  // as the note names it
    std::string value;
    const char* hive;
    bool list;
  };
  const Case cases[] = {
      {"per-user hosts off for the machine",
       [](Policies& p) { p.set_flag("HKLM", kChrome, "NativeMessagingUserLevelHosts", false); },
       Verdict::kUserIgnored, "NativeMessagingUserLevelHosts",
       TestUser::on_windows() ? "0" : "false", "HKLM", false},
      {"blocklist * for the user",
       [](Policies& p) { p.set_list("HKCU", kChrome, "NativeMessagingBlocklist", {"*"}); },
       Verdict::kRefused, "NativeMessagingBlocklist", "[\"*\"]", "HKCU", true},
      {"the older blocklist name",
       [](Policies& p) { p.set_list("HKLM", kChrome, "NativeMessagingBlacklist", {"*"}); },
       Verdict::kRefused, "NativeMessagingBlacklist", "[\"*\"]", "HKLM", true},
      {"blocklist * with our host allowed",
       [](Policies& p) {
         p.set_list("HKLM", kChrome, "NativeMessagingBlocklist", {"*"});
         p.set_list("HKLM", kChrome, "NativeMessagingAllowlist", {"com.quorvel.review_bridge"});
       },
       Verdict::kNone, "", "", "HKLM", false},
      {"another browser's policy",
       [](Policies& p) { p.set_flag("HKLM", kEdge, "NativeMessagingUserLevelHosts", false); },
       Verdict::kNone, "", "", "HKLM", false},
      {"per-user hosts allowed",
       [](Policies& p) { p.set_flag("HKLM", kChrome, "NativeMessagingUserLevelHosts", true); },
       Verdict::kNone, "", "", "HKLM", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestUser user;
    user.install_browser("chrome");
    Policies policies(user);
    const Outputs before = run_all(user);
    ASSERT_EQ(before.install.status, 0) << before.install.err;
    c.set(policies);
    const Outputs after = run_all(user);

    if (c.verdict == Verdict::kNone) {
      // Not a byte of difference.
      EXPECT_EQ(after.install.out, before.install.out);
      EXPECT_EQ(after.install.status, 0);
      EXPECT_EQ(after.doctor.out, before.doctor.out);
      EXPECT_EQ(after.doctor_json.out, before.doctor_json.out);
      EXPECT_EQ(after.status.out, before.status.out);
      continue;
    }
    const std::string note =
        "Note: chrome " +
        std::string(c.verdict == Verdict::kRefused ? "refuses this host"
                                                   : "ignores registrations made for one user") +
        ": the policy " + c.policy + " is " + c.value + " in " +
        Policies::where(c.hive, kChrome, c.policy, c.list) + ". ";
    // install-host writes what it writes, says why the browser ignores it, and fails.
    EXPECT_EQ(after.install.status, 1);
    EXPECT_NE(after.install.out.find("Registered the browser bridge for chrome.\n" + note),
              std::string::npos)
        << after.install.out;
    EXPECT_NE(after.install.err.find("Nothing usable was registered"), std::string::npos)
        << after.install.err;
    // doctor says so in its line and its note, and is not ready.
    EXPECT_EQ(after.doctor.status, 1);
    EXPECT_NE(after.doctor.out.find(c.verdict == Verdict::kRefused
                                        ? "  chrome: registered, refused by policy\n"
                                        : "  chrome: registered, ignored by policy\n"),
              std::string::npos)
        << after.doctor.out;
    EXPECT_NE(after.doctor.out.find(note), std::string::npos) << after.doctor.out;
    const auto report = output_json(after.doctor_json);
    EXPECT_FALSE(report["ready"].get<bool>());
    const auto& chrome = report["browsers"][0];
    EXPECT_EQ(chrome["policy"]["effect"],
              c.verdict == Verdict::kRefused ? "refused" : "machineOnly");
    EXPECT_EQ(chrome["policy"]["policy"], c.policy);
    // status sends the user to the administrator, not to the browser.
    EXPECT_EQ(after.status.status, 1);
    EXPECT_NE(after.status.out.find("Next step: " + note.substr(6)), std::string::npos)
        << after.status.out;
  }
}

// Under wine: the program copied below C:\Program Files, as the per-machine installer puts it.
std::string program_files_copy() {
  const char* prefix = std::getenv("WINEPREFIX");
  const fs::path folder = fs::path(prefix) / "drive_c/Program Files/Quorvel Managed Test";
  fs::create_directories(folder);
  fs::copy_file(std::getenv("QUORVEL_TEST_BINARY"), folder / "quorvel-companion.exe",
                fs::copy_options::overwrite_existing);
  return "C:\\Program Files\\Quorvel Managed Test\\quorvel-companion.exe";
}

constexpr char kMachineKey[] =
    "HKLM\\Software\\Google\\Chrome\\NativeMessagingHosts\\com.quorvel.review_bridge";

std::optional<std::string> machine_registration(const Policies& policies) {
  if (TestUser::on_windows()) {
    const RunResult query = run_wine_program({"reg", "query", kMachineKey, "/ve"});
    if (query.status != 0) return std::nullopt;
    const std::size_t at = query.out.find("REG_SZ");
    if (at == std::string::npos) return std::nullopt;
    std::string value = query.out.substr(query.out.find_first_not_of(' ', at + 6));
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
  }
  const fs::path link = fs::path(policies.upper()) /
                        "opt/chrome/native-messaging-hosts/com.quorvel.review_bridge.json";
  if (!fs::is_symlink(link)) return std::nullopt;
  return fs::read_symlink(link).string();
}

TEST(Managed, ARegistrationForEveryUser) {
  if (!Policies::can_run()) GTEST_SKIP() << "the Linux runs need root for their own /etc";
  TestUser user;
  user.install_browser("chrome");
  Policies policies(user);
  const std::vector<std::string> install = {
      "install-host", "--scope", "machine", "--browser", "chrome", "--extension-id", kId};

  // Without the rights, or from a copy a user could replace: a clear error, nothing written.
  if (TestUser::on_windows()) {
    const RunResult copy = user.run(install);
    EXPECT_EQ(copy.status, 1);
    EXPECT_NE(copy.err.find("only administrators can replace"), std::string::npos) << copy.err;
    EXPECT_NE(copy.err.find("C:\\Program Files\\Quorvel Companion"), std::string::npos) << copy.err;
  } else {
    std::vector<std::string> as_root = user.wrapper;
    user.wrapper.insert(user.wrapper.end(),
                        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    const RunResult nobody = user.run(install);
    user.wrapper = as_root;
    EXPECT_EQ(nobody.status, 1);
    EXPECT_NE(nobody.err.find("needs administrator rights"), std::string::npos) << nobody.err;
  }
  EXPECT_EQ(machine_registration(policies), std::nullopt);

  const std::string doctor_program = user.binary;
  if (TestUser::on_windows()) user.binary = program_files_copy();
  const RunResult installed = user.run(install);
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_NE(installed.out.find("Registered the browser bridge for chrome.\n"), std::string::npos);
  const std::string manifest =
      TestUser::on_windows()
          ? "C:\\Program Files\\Quorvel Managed Test\\com.quorvel.review_bridge.json"
          : "/etc/quorvel-companion/com.quorvel.review_bridge.json";
  EXPECT_EQ(machine_registration(policies), manifest);
  if (TestUser::on_windows()) {
    EXPECT_TRUE(fs::exists(fs::path(std::getenv("WINEPREFIX")) /
                           "drive_c/Program Files/Quorvel Managed Test" /
                           "com.quorvel.review_bridge.json"));
  } else {
    EXPECT_TRUE(fs::exists(fs::path(policies.upper()) /
                           "quorvel-companion/com.quorvel.review_bridge.json"));
  }

  // The user's own copy reports it; with per-user hosts off it still works.
  user.binary = doctor_program;
  policies.set_flag("HKLM", kChrome, "NativeMessagingUserLevelHosts", false);
  const RunResult doctor = user.run({"doctor"});
  EXPECT_EQ(doctor.status, 0) << doctor.out;
  EXPECT_NE(doctor.out.find("  chrome: registered for every user\n"), std::string::npos)
      << doctor.out;
  EXPECT_EQ(doctor.out.find("Note:"), std::string::npos) << doctor.out;
  const auto report = output_json(user.run({"doctor", "--json"}));
  EXPECT_EQ(report["browsers"][0]["uses"], "machine");
  EXPECT_TRUE(report["browsers"][0]["machine"]["registered"].get<bool>());

  if (TestUser::on_windows()) user.binary = program_files_copy();
  const RunResult removed = user.run({"uninstall-host", "--scope", "machine"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out,
            "Removed the Quorvel browser bridge registration. Browser data was not changed.\n");
  EXPECT_EQ(machine_registration(policies), std::nullopt);
  user.binary = doctor_program;
  EXPECT_NE(user.run({"doctor"}).out.find("  chrome: not registered\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::testing
