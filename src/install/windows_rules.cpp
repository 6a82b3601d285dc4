#include "install/windows_rules.h"

#include <algorithm>
#include <vector>

#include "ids/profile.h"
#include "install/paths.h"
#include "platform/platform.h"
#include "text/lossy.h"

namespace quorvel::install {
namespace {

std::string join(std::string_view base, std::string_view name) {
  // The style is explicit so that joining follows Windows rules on any host.
  return platform::join_path(base, name, PathStyle::kWindows);
}

constexpr RegistryRoot kMachineRoot{RegistryHive::kLocalMachine, RegistryView::kNative};
constexpr RegistryRoot kMachineRoot32{RegistryHive::kLocalMachine, RegistryView::k32};

// Whether `path` lies below `folder`: its components begin with the folder's, compared
// without regard to case (as Windows names compare), and it has one more at least.
bool is_below(std::string_view path, std::string_view folder) {
  const auto components = [](std::string_view text) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : text) {
      if (c == '\\' || c == '/') {
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
      } else {
        part += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      }
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    return parts;
  };
  const auto inner = components(path);
  const auto outer = components(folder);
  if (outer.empty() || inner.size() <= outer.size()) return false;
  for (const std::string& part : inner) {
    if (part == "..") return false;
  }
  return std::equal(outer.begin(), outer.end(), inner.begin());
}

}  // namespace

MessagingPolicies WindowsRules::read_policies(const BrowserSpec& spec) const {
  return read_registry_policies(registry_, spec.policy_key);
}

std::expected<void, std::string> WindowsRules::check_machine_program(
    const std::string& executable) const {
  if (!machine()) return {};
  std::optional<std::string> shown;
  for (const char* root : {"PROGRAMFILES", "PROGRAMFILES(X86)", "PROGRAMW6432"}) {
    const std::optional<std::string> folder = environment_.get(root);
    if (!folder || folder->empty()) continue;
    if (is_below(executable, *folder)) return {};
    if (!shown) shown = *folder;
  }
  return std::unexpected(
      "a registration for every user must start a program that only administrators can "
      "replace, and " +
      text::to_text_lossy(executable) + " is not below " +
      (shown ? *shown : std::string("the program files folder")) +
      "; install Quorvel Companion for all users (the per-machine installer puts it in " +
      (shown ? join(*shown, "Quorvel Companion") : std::string("Program Files")) +
      ") and run this command from there");
}

bool WindowsRules::executable_found(std::span<const std::string_view> executables) const {
  for (const char* root : {"LOCALAPPDATA", "PROGRAMFILES", "PROGRAMFILES(X86)"}) {
    const std::optional<std::string> value = environment_.get(root);
    if (!value) continue;
    for (const std::string_view executable : executables) {
      if (platform::path_exists(join(*value, executable))) return true;
    }
  }
  return false;
}

bool WindowsRules::edition_found(const BrowserSpec& spec) const {
  return std::ranges::any_of(spec.editions, [this](const Edition& edition) {
    return executable_found(edition.windows_executables);
  });
}

std::vector<std::string> WindowsRules::editions_seen(const BrowserSpec& spec) const {
  std::vector<std::string> seen;
  for (const Edition& edition : spec.editions) {
    if (executable_found(edition.windows_executables)) seen.emplace_back(edition.label);
  }
  // By its executable only: the row's key exists as soon as a registration is written below it.
  if (!seen.empty() && executable_found(std::span(&spec.executable_path, 1))) {
    seen.insert(seen.begin(), "stable");
  }
  return seen;
}

bool WindowsRules::is_browser_installed(const BrowserSpec& spec) const {
  // A registration for every user serves each user's own installation too, which an
  // administrator's run (or the system account's, in the per-machine installer) cannot see.
  if (machine()) return true;
  if (executable_found(std::span(&spec.executable_path, 1))) return true;
  // Its channels and the browsers that read its key are served by its registration.
  if (edition_found(spec)) return true;
  // Only the per-user hive: a machine-wide key says nothing about this user's browser.
  return registry_.key_exists(spec.registry_key);
}

std::string WindowsRules::manifest_path() const {
  if (machine()) {
    const std::string folder = parent_folder(executable_, PathStyle::kWindows);
    if (folder.empty()) return std::string(kManifestFileName);
    return join(folder, kManifestFileName);
  }
  std::optional<std::string> base = environment_.get("LOCALAPPDATA");
  if (!base) {
    const std::optional<std::string> home =
        ids::home_directory_from([this](std::string_view name) { return environment_.get(name); });
    if (home) base = join(*home, "AppData/Local");
  }
  if (!base) return std::string(kManifestFileName);
  return join(join(join(*base, "Quorvel"), "NativeMessagingHosts"), kManifestFileName);
}

std::string WindowsRules::registration_key(const BrowserSpec& spec) const {
  std::string key(spec.registry_key);
  key += "\\NativeMessagingHosts\\";
  key += kHostName;
  return key;
}

std::optional<std::string> WindowsRules::read_registration(std::string_view key) const {
  if (!machine()) return registry_.read_default(key);
  // The value the browser finds first.
  if (auto value = registry_.read_default(key, kMachineRoot32)) return value;
  return registry_.read_default(key, kMachineRoot);
}

std::expected<void, std::string> WindowsRules::write_registration(std::string_view key,
                                                                  const std::string& manifest) {
  // A registry string is Unicode; a path that is not becomes readable text with U+FFFD.
  return registry_.write_default(key, text::to_text_lossy(manifest),
                                 machine() ? kMachineRoot : RegistryRoot{});
}

std::expected<void, std::string> WindowsRules::delete_registration(std::string_view key) {
  return registry_.delete_tree(key, machine() ? kMachineRoot : RegistryRoot{});
}

}  // namespace quorvel::install
