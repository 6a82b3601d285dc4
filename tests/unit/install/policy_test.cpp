#include "install/policy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fakes/install_fakes.h"

namespace quorvel::install {
namespace {

using fakes::FakeRegistry;
using fakes::ScratchFolder;
using Items = std::vector<std::string>;

constexpr std::string_view kHost = "com.quorvel.review_bridge";

TEST(Policies, JudgedAsTheBrowserJudgesThem) {
  struct Case {
    const char* name;
    std::optional<bool> user_level_hosts;
    std::optional<Items> blocklist;
    std::optional<Items> allowlist;
    HostAccess want;
  };
  const Case cases[] = {
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, HostAccess::kAnyRegistration},
      {"per-user hosts allowed", true, std::nullopt, std::nullopt, HostAccess::kAnyRegistration},
      {"per-user hosts off", false, std::nullopt, std::nullopt, HostAccess::kMachineOnly},
      {"blocklist *", std::nullopt, Items{"*"}, std::nullopt, HostAccess::kRefused},
      {"blocklist names the host", std::nullopt, Items{"x", std::string(kHost)}, std::nullopt,
       HostAccess::kRefused},
      {"blocklist names others", std::nullopt, Items{"com.other.host"}, std::nullopt,
       HostAccess::kAnyRegistration},
      {"names match exactly", std::nullopt, Items{"com.quorvel.*", "COM.QUORVEL.REVIEW_BRIDGE"},
       std::nullopt, HostAccess::kAnyRegistration},
      {"blocklist * with the host allowed", std::nullopt, Items{"*"}, Items{std::string(kHost)},
       HostAccess::kAnyRegistration},
      {"an allowlist * allows nothing", std::nullopt, Items{"*"}, Items{"*"}, HostAccess::kRefused},
      {"allowed, but per-user hosts off", false, Items{"*"}, Items{std::string(kHost)},
       HostAccess::kMachineOnly},
      {"refused beats per-user hosts off", false, Items{"*"}, std::nullopt, HostAccess::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessagingPolicies policies;
    policies.user_level_hosts = c.user_level_hosts;
    policies.blocklist = c.blocklist;
    policies.allowlist = c.allowlist;
    EXPECT_EQ(judge_policies(policies, kHost).access, c.want);
  }
  const PolicyVerdict machine_only{HostAccess::kMachineOnly, {}};
  EXPECT_FALSE(registration_serves(machine_only, Scope::kUser));
  EXPECT_TRUE(registration_serves(machine_only, Scope::kMachine));
  EXPECT_FALSE(registration_serves({HostAccess::kRefused, {}}, Scope::kMachine));
}

TEST(Policies, RegistryMachineWinsAndOldNamesCountOnlyAlone) {
  constexpr std::string_view kKey = "SOFTWARE\\Policies\\Google\\Chrome";
  const RegistryRoot machine{RegistryHive::kLocalMachine};
  const RegistryRoot user{RegistryHive::kCurrentUser};
  const auto text = [](std::string name, std::string value) {
    return RegistryValue{std::move(name), std::nullopt, std::move(value)};
  };
  const auto number = [](std::string name, std::uint64_t value) {
    return RegistryValue{std::move(name), value, std::nullopt};
  };

  {
    SCOPED_TRACE("the machine's value over the user's; names without regard to case");
    FakeRegistry registry;
    registry.set_value(kKey, user, number("NativeMessagingUserLevelHosts", 1));
    registry.set_value(kKey, machine, number("nativemessaginguserlevelhosts", 0));
    const MessagingPolicies policies = read_registry_policies(registry, kKey);
    EXPECT_EQ(policies.user_level_hosts, false);
    EXPECT_EQ(policies.user_level_hosts_setting.where,
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Google\\Chrome");
    EXPECT_EQ(judge_policies(policies, kHost).access, HostAccess::kMachineOnly);
  }
  {
    SCOPED_TRACE("a number written as text, in the user's hive alone");
    FakeRegistry registry;
    registry.set_value(kKey, user, text("NativeMessagingUserLevelHosts", "0"));
    EXPECT_EQ(read_registry_policies(registry, kKey).user_level_hosts, false);
  }
  {
    SCOPED_TRACE("lists: numbered values only; the old name only without the new");
    FakeRegistry registry;
    const std::string old_block = std::string(kKey) + "\\NativeMessagingBlacklist";
    const std::string allow = std::string(kKey) + "\\NativeMessagingAllowlist";
    registry.set_value(old_block, machine, text("1", "*"));
    registry.set_value(allow, user, text("1", std::string(kHost)));
    registry.set_value(allow, user, text("note", "com.other"));
    const MessagingPolicies policies = read_registry_policies(registry, kKey);
    EXPECT_EQ(policies.blocklist, Items{"*"});
    EXPECT_EQ(policies.blocklist_setting.name, "NativeMessagingBlacklist");
    EXPECT_EQ(policies.allowlist, Items{std::string(kHost)});
    EXPECT_EQ(judge_policies(policies, kHost).access, HostAccess::kAnyRegistration);

    // The current name set (even empty) replaces the old one.
    registry.set_value(std::string(kKey) + "\\NativeMessagingBlocklist", user,
                       text("1", "com.other"));
    EXPECT_EQ(read_registry_policies(registry, kKey).blocklist, Items{"com.other"});
  }
}

TEST(Policies, FilesInLexicographicOrderTheLastOneWins) {
  ScratchFolder scratch;
  const std::string managed = scratch / "managed";
  std::filesystem::create_directories(managed);
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(managed + "/" + name) << text;
  };
  write("b.json",
        "// written by the fleet tool\n{\"NativeMessagingUserLevelHosts\": true, /* a note */\n"
        "\"NativeMessagingBlocklist\": [\"*\",],}\n");
  write("a.json", "{\"NativeMessagingUserLevelHosts\": false, \"URLBlocklist\": [\"//x\"]}");
  write("c.json", "[\"not an object\"]");
  write("d.json", "{\"NativeMessagingAllowlist\": [\"com.quorvel.review_bridge\"]}");
  std::filesystem::create_directories(managed + "/e.json");  // a folder is no policy file

  const MessagingPolicies policies = read_policy_files(scratch.path());
  EXPECT_EQ(policies.user_level_hosts, true);
  EXPECT_EQ(policies.user_level_hosts_setting.where, managed + "/b.json");
  EXPECT_EQ(policies.blocklist, Items{"*"});
  EXPECT_EQ(policies.allowlist, Items{std::string(kHost)});
  EXPECT_EQ(judge_policies(policies, kHost).access, HostAccess::kAnyRegistration);

  // No managed folder at all: nothing set.
  ScratchFolder empty;
  const MessagingPolicies none = read_policy_files(empty.path());
  EXPECT_FALSE(none.user_level_hosts || none.blocklist || none.allowlist);
}

TEST(Policies, TheEffectAndTheRemedyNameThePolicyAndWhereItIsSet) {
  const PolicyVerdict off{HostAccess::kMachineOnly,
                          {"NativeMessagingUserLevelHosts", "0", "HKEY_LOCAL_MACHINE\\P"}};
  EXPECT_EQ(policy_effect(off, "chrome"),
            "chrome ignores registrations made for one user: the policy "
            "NativeMessagingUserLevelHosts is 0 in HKEY_LOCAL_MACHINE\\P");
  EXPECT_NE(policy_remedy(off).find("install-host --scope machine"), std::string::npos);
  const PolicyVerdict refused{HostAccess::kRefused,
                              {"NativeMessagingBlocklist", "[\"*\"]", "/etc/x/managed/a.json"}};
  EXPECT_EQ(policy_effect(refused, "edge"),
            "edge refuses this host: the policy NativeMessagingBlocklist is [\"*\"] in "
            "/etc/x/managed/a.json");
  EXPECT_EQ(policy_remedy(refused),
            "Ask an administrator to add com.quorvel.review_bridge to the "
            "NativeMessagingAllowlist policy, set the same way as NativeMessagingBlocklist");
}

}  // namespace
}  // namespace quorvel::install
