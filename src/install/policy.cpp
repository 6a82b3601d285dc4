#include "install/policy.h"

#include <algorithm>
#include <map>

#include "install/browsers.h"
#include "json/json.h"
#include "platform/path.h"
#include "platform/platform.h"
#include "text/utf8.h"

namespace quorvel::install {
namespace {

constexpr std::string_view kUserLevelHosts = "NativeMessagingUserLevelHosts";
// The current name of each list first: the older one counts only when the current is unset.
constexpr std::string_view kBlocklistNames[] = {"NativeMessagingBlocklist",
                                                "NativeMessagingBlacklist"};
constexpr std::string_view kAllowlistNames[] = {"NativeMessagingAllowlist",
                                                "NativeMessagingWhitelist"};

std::string shown_list(const std::vector<std::string>& items) {
  std::string shown = "[";
  for (const std::string& item : items) {
    if (shown.size() > 1) shown += ", ";
    shown += "\"" + item + "\"";
  }
  return shown + "]";
}

// Registry value names compare without regard to case.
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// A registry number or a number written as text, the way the browser turns either into a
// boolean.
std::optional<bool> registry_boolean(const RegistryValue& value) {
  if (value.number) return *value.number != 0;
  if (!value.text || value.text->empty()) return std::nullopt;
  const std::string& text = *value.text;
  const std::size_t digits_from = text[0] == '-' ? 1 : 0;
  if (digits_from == text.size() ||
      !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits_from), text.end(),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return text.find_first_not_of("-0") != std::string::npos;
}

std::string hive_name(RegistryHive hive) {
  return hive == RegistryHive::kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// Text without its comments ("//" to the end of the line, "/* */") and without commas before a
// closing bracket, as the browsers' policy reader takes it; strings are left alone.
std::string plain_json(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      const std::size_t end = text.find('\n', i);
      if (end == std::string_view::npos) break;
      i = end - 1;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      out += ' ';
      i = end + 1;
      continue;
    }
    if (c == '}' || c == ']') {
      // Drop a comma that only white space separates from the bracket.
      std::size_t back = out.size();
      while (back > 0 && (out[back - 1] == ' ' || out[back - 1] == '\t' || out[back - 1] == '\n' ||
                          out[back - 1] == '\r')) {
        --back;
      }
      if (back > 0 && out[back - 1] == ',') out.erase(back - 1, 1);
    }
    if (c == '"') in_string = true;
    out += c;
  }
  return out;
}

std::optional<std::vector<std::string>> string_list(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> items;
  for (const Json& item : value) {
    if (item.is_string()) items.push_back(item.get<std::string>());
  }
  return items;
}

// Sets the list from the first of `names` that is set (older names count only without the
// current one).
template <typename Lookup>
void take_list(std::span<const std::string_view> names, const Lookup& lookup,
               std::optional<std::vector<std::string>>& list, PolicySetting& setting) {
  for (const std::string_view name : names) {
    if (auto found = lookup(name)) {
      setting = PolicySetting{std::string(name), shown_list(found->first), found->second};
      list = std::move(found->first);
      return;
    }
  }
}

}  // namespace

PolicyVerdict judge_policies(const MessagingPolicies& policies, std::string_view host_name) {
  PolicyVerdict verdict;
  if (policies.user_level_hosts == false) {
    verdict.access = HostAccess::kMachineOnly;
    verdict.setting = policies.user_level_hosts_setting;
  }
  if (!policies.blocklist) return verdict;
  const auto& blocked = *policies.blocklist;
  if (std::ranges::find(blocked, host_name) == blocked.end() &&
      std::ranges::find(blocked, "*") == blocked.end()) {
    return verdict;
  }
  if (policies.allowlist &&
      std::ranges::find(*policies.allowlist, host_name) != policies.allowlist->end()) {
    return verdict;
  }
  return PolicyVerdict{HostAccess::kRefused, policies.blocklist_setting};
}

bool registration_serves(const PolicyVerdict& verdict, Scope scope) {
  switch (verdict.access) {
    case HostAccess::kAnyRegistration:
      return true;
    case HostAccess::kMachineOnly:
      return scope == Scope::kMachine;
    case HostAccess::kRefused:
      return false;
  }
  return false;
}

MessagingPolicies read_registry_policies(const Registry& registry, std::string_view policy_key) {
  constexpr RegistryHive kHives[] = {RegistryHive::kLocalMachine, RegistryHive::kCurrentUser};
  MessagingPolicies policies;
  // The machine's value wins over the user's, policy by policy.
  for (const RegistryHive hive : kHives) {
    if (policies.user_level_hosts) break;
    for (const RegistryValue& value : registry.read_values(policy_key, RegistryRoot{hive})) {
      if (!same_name(value.name, kUserLevelHosts)) continue;
      if (const auto allowed = registry_boolean(value)) {
        policies.user_level_hosts = allowed;
        policies.user_level_hosts_setting =
            PolicySetting{std::string(kUserLevelHosts), *allowed ? "1" : "0",
                          hive_name(hive) + "\\" + std::string(policy_key)};
      }
    }
  }
  const auto lookup = [&](std::string_view name)
      -> std::optional<std::pair<std::vector<std::string>, std::string>> {
    const std::string subkey = std::string(policy_key) + "\\" + std::string(name);
    for (const RegistryHive hive : kHives) {
      if (!registry.key_exists(subkey, RegistryRoot{hive})) continue;
      // Numbered values are the items; other names are not part of the list.
      std::vector<std::string> items;
      for (const RegistryValue& value : registry.read_values(subkey, RegistryRoot{hive})) {
        const bool numbered = !value.name.empty() && std::ranges::all_of(value.name, [](char c) {
          return c >= '0' && c <= '9';
        });
        if (numbered && value.text) items.push_back(*value.text);
      }
      return std::pair{std::move(items), hive_name(hive) + "\\" + subkey};
    }
    return std::nullopt;
  };
  take_list(kBlocklistNames, lookup, policies.blocklist, policies.blocklist_setting);
  take_list(kAllowlistNames, lookup, policies.allowlist, policies.allowlist_setting);
  return policies;
}

MessagingPolicies read_policy_files(const std::string& folder) {
  MessagingPolicies policies;
  const std::string managed = platform::join_path(folder, "managed", platform::PathStyle::kPosix);
  auto names = platform::list_files(managed);
  if (!names) return policies;
  std::ranges::sort(*names);
  // Each policy name to its value and file; a later file replaces an earlier one's value.
  std::map<std::string, std::pair<Json, std::string>> found;
  for (const std::string& name : *names) {
    const std::string path = platform::join_path(managed, name, platform::PathStyle::kPosix);
    const auto bytes = platform::read_file(path);
    if (!bytes || !text::is_valid_utf8(*bytes)) continue;
    auto document = json::parse(plain_json(*bytes));
    if (!document || !document->is_object()) continue;
    for (auto member = document->begin(); member != document->end(); ++member) {
      found[member.key()] = {member.value(), path};
    }
  }
  if (const auto user = found.find(std::string(kUserLevelHosts));
      user != found.end() && user->second.first.is_boolean()) {
    const bool allowed = user->second.first.get<bool>();
    policies.user_level_hosts = allowed;
    policies.user_level_hosts_setting = PolicySetting{
        std::string(kUserLevelHosts), allowed ? "true" : "false", user->second.second};
  }
  const auto lookup = [&](std::string_view name)
      -> std::optional<std::pair<std::vector<std::string>, std::string>> {
    const auto entry = found.find(std::string(name));
    if (entry == found.end()) return std::nullopt;
    auto items = string_list(entry->second.first);
    if (!items) return std::nullopt;
    return std::pair{std::move(*items), entry->second.second};
  };
  take_list(kBlocklistNames, lookup, policies.blocklist, policies.blocklist_setting);
  take_list(kAllowlistNames, lookup, policies.allowlist, policies.allowlist_setting);
  return policies;
}

std::string policy_effect(const PolicyVerdict& verdict, std::string_view id) {
  const PolicySetting& s = verdict.setting;
  const std::string setting = "the policy " + s.name + " is " + s.shown + " in " + s.where;
  if (verdict.access == HostAccess::kRefused) {
    return std::string(id) + " refuses this host: " + setting;
  }
  return std::string(id) + " ignores registrations made for one user: " + setting;
}

std::string policy_remedy(const PolicyVerdict& verdict) {
  if (verdict.access == HostAccess::kRefused) {
    return "Ask an administrator to add " + std::string(kHostName) +
           " to the NativeMessagingAllowlist policy, set the same way as " + verdict.setting.name;
  }
  return "Ask an administrator to register it for every user (`quorvel-companion install-host "
         "--scope machine --extension-id <id>`, or the per-machine installer)";
}

}  // namespace quorvel::install
