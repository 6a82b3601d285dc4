// The browser policies that decide whether a browser will start this host at all, read the way
// the browsers read them, and what they mean for a registration.
//
// Three policies count (Chromium's ChromeMessagingDelegate::IsNativeMessagingHostAllowed):
// NativeMessagingUserLevelHosts set to false makes the browser ignore per-user registrations;
// a NativeMessagingBlocklist holding "*" or the host's name refuses the host wherever it is
// registered, unless NativeMessagingAllowlist names it. The lists' older names,
// NativeMessagingBlacklist and NativeMessagingWhitelist, count only when the new name is not
// set. Only mandatory policies count (the browser asks whether the preference is managed), so
// the recommended ones are not read.
//
// Where they are set: on Windows the values of the browser's policy key under
// HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER (the machine's value wins; a list is a sub-key of
// numbered string values); on Linux the JSON files of <policy folder>/managed, taken in
// lexicographic order, the last file that sets a policy winning. Single-threaded.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "install/browsers.h"
#include "install/environment.h"

namespace quorvel::install {

// One policy as it was found: its name as set, its value shown as text, and where it is set
// (a registry key or a file).
struct PolicySetting {
  std::string name;
  std::string shown;
  std::string where;
};

struct MessagingPolicies {
  std::optional<bool> user_level_hosts;
  PolicySetting user_level_hosts_setting;
  std::optional<std::vector<std::string>> blocklist;
  PolicySetting blocklist_setting;
  std::optional<std::vector<std::string>> allowlist;
  PolicySetting allowlist_setting;
};

enum class HostAccess {
  kAnyRegistration,  // every registration serves
  kMachineOnly,      // per-user registrations are ignored
  kRefused,          // the host is refused wherever it is registered
};

struct PolicyVerdict {
  HostAccess access = HostAccess::kAnyRegistration;
  // The policy that decides, when access is not kAnyRegistration.
  PolicySetting setting;
};

[[nodiscard]] PolicyVerdict judge_policies(const MessagingPolicies& policies,
                                           std::string_view host_name);

// The policies under `policy_key` (e.g. "SOFTWARE\\Policies\\Google\\Chrome") of both hives.
[[nodiscard]] MessagingPolicies read_registry_policies(const Registry& registry,
                                                       std::string_view policy_key);

// The policies of the JSON files in `folder`/managed. The files are read as the browsers read
// them: comments and trailing commas allowed; a file that is not a JSON object is passed over.
[[nodiscard]] MessagingPolicies read_policy_files(const std::string& folder);

// Whether a registration of `scope` is one the browser will use under the verdict.
[[nodiscard]] bool registration_serves(const PolicyVerdict& verdict, Scope scope);

// What a policy means for the user, and what to ask an administrator for; one sentence each,
// without a final period. `id` is the browser's.
[[nodiscard]] std::string policy_effect(const PolicyVerdict& verdict, std::string_view id);
[[nodiscard]] std::string policy_remedy(const PolicyVerdict& verdict);

}  // namespace quorvel::install
