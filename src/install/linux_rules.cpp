#include "install/linux_rules.h"

#include <algorithm>

#include "install/paths.h"
#include "platform/platform.h"
#include "text/utf8.h"

namespace quorvel::install {
namespace {

std::string join(std::string_view base, std::string_view name) {
  return platform::join_path(base, name, PathStyle::kPosix);
}

// Where snapd puts the commands of installed snaps: Debian and Ubuntu, and the distributions
// that keep snaps below /var/lib/snapd.
constexpr std::string_view kSnapCommandFolders[] = {"/snap/bin", "/var/lib/snapd/snap/bin"};
// Where a system-wide Flatpak installation exports its applications' commands; a per-user
// installation does the same below <data>/flatpak.
constexpr std::string_view kFlatpakSystemExports = "/var/lib/flatpak/exports/bin";
// The file every Chromium-family browser writes at the top of its user data folder on its
// first run. A config folder without it may hold nothing but a registration made by this
// program, so it shows no regular installation.
constexpr std::string_view kLocalStateFile = "Local State";
// The manifest of a registration for every user.
constexpr std::string_view kMachineManifestFolder = "/etc/quorvel-companion";

}  // namespace

MessagingPolicies LinuxRules::read_policies(const BrowserSpec& spec) const {
  return read_policy_files(system_root_ + std::string(spec.linux_policy_folder));
}

std::expected<void, std::string> LinuxRules::check_machine_program(
    const std::string& executable) const {
  if (!machine() || platform::only_administrators_can_replace(executable)) return {};
  return std::unexpected(
      "a registration for every user must start a program that only root can replace, and " +
      executable +
      " (or a folder above it) belongs to another user or can be written by others; install "
      "the package (it puts the program in /usr/bin) and run /usr/bin/quorvel-companion");
}

std::optional<std::string> LinuxRules::base_folder(std::string_view variable,
                                                   std::string_view fallback) const {
  if (std::optional<std::string> value = environment_.get(variable);
      value && is_absolute_path(*value, PathStyle::kPosix)) {
    return value;
  }
  if (std::optional<std::string> home = environment_.get("HOME");
      home && is_absolute_path(*home, PathStyle::kPosix)) {
    return join(*home, fallback);
  }
  return std::nullopt;
}

std::expected<void, std::string> LinuxRules::check_locations() const {
  if (machine()) return {};
  if (base_folder("XDG_DATA_HOME", ".local/share") && base_folder("XDG_CONFIG_HOME", ".config")) {
    return {};
  }
  return std::unexpected(std::string(kNoHomeMessage));
}

std::optional<std::string> LinuxRules::config_folder(std::string_view name) const {
  const auto config = base_folder("XDG_CONFIG_HOME", ".config");
  if (!config) return std::nullopt;
  return join(*config, name);
}

std::optional<std::string> LinuxRules::config_folder(const BrowserSpec& spec) const {
  return config_folder(spec.alias);
}

bool LinuxRules::any_exists(std::span<const std::string_view> executables) const {
  for (std::string_view executable : executables) {
    if (platform::path_exists(system_root_ + std::string(executable))) return true;
  }
  return false;
}

bool LinuxRules::has_regular_executable(const BrowserSpec& spec) const {
  return any_exists(spec.linux_executables);
}

bool LinuxRules::edition_installed(const Edition& edition) const {
  if (edition.linux_folder.empty()) return false;
  if (const auto folder = config_folder(edition.linux_folder);
      folder && platform::path_exists(*folder)) {
    return true;
  }
  return any_exists(edition.linux_executables);
}

bool LinuxRules::regular_installation(const BrowserSpec& spec) const {
  if (const auto config = config_folder(spec); config && platform::path_exists(*config)) {
    return true;
  }
  return has_regular_executable(spec);
}

LinuxRules::ConfinedBuilds LinuxRules::confined_builds(const BrowserSpec& spec) const {
  ConfinedBuilds found;
  if (!spec.linux_snap.empty()) {
    for (std::string_view folder : kSnapCommandFolders) {
      if (platform::path_exists(system_root_ + join(folder, spec.linux_snap))) found.snap = true;
    }
  }
  if (!spec.linux_flatpak.empty()) {
    // The exported command, not ~/.var/app/<id>: that folder outlives an uninstalled Flatpak.
    if (platform::path_exists(system_root_ + join(kFlatpakSystemExports, spec.linux_flatpak))) {
      found.flatpak = true;
    } else if (const auto data = base_folder("XDG_DATA_HOME", ".local/share");
               data &&
               platform::path_exists(join(join(join(join(*data, "flatpak"), "exports"), "bin"),
                                          spec.linux_flatpak))) {
      found.flatpak = true;
    }
  }
  return found;
}

bool LinuxRules::is_browser_installed(const BrowserSpec& spec) const {
  // A registration for every user serves each user's own installation too, which root's run
  // cannot see.
  if (machine()) return true;
  if (regular_installation(spec)) return true;
  if (std::ranges::any_of(spec.editions,
                          [this](const Edition& edition) { return edition_installed(edition); })) {
    return true;
  }
  const ConfinedBuilds confined = confined_builds(spec);
  return confined.snap || confined.flatpak;
}

std::vector<RegistrationPlace> LinuxRules::registration_places(const BrowserSpec& spec) const {
  std::vector<RegistrationPlace> places;
  if (machine()) {
    // Hosts for every user: one folder per family, whichever channel reads it.
    places.push_back({registration_key(spec), {}, is_browser_installed(spec)});
    return places;
  }
  places.push_back({registration_key(spec), {}, regular_installation(spec)});
  for (const Edition& edition : spec.editions) {
    if (edition.linux_folder.empty()) continue;
    const auto folder = config_folder(edition.linux_folder);
    places.push_back(
        {folder ? join(join(*folder, "NativeMessagingHosts"), kManifestFileName) : std::string(),
         edition.label, edition_installed(edition)});
  }
  return places;
}

std::vector<std::string> LinuxRules::editions_seen(const BrowserSpec& spec) const {
  std::vector<std::string> seen;
  for (const Edition& edition : spec.editions) {
    if (edition_installed(edition)) seen.emplace_back(edition.label);
  }
  if (!seen.empty() && regular_installation(spec)) seen.insert(seen.begin(), "stable");
  return seen;
}

std::optional<std::string> LinuxRules::unusable_reason(const BrowserSpec& spec) const {
  const ConfinedBuilds confined = confined_builds(spec);
  if (!confined.snap && !confined.flatpak) return std::nullopt;
  // A regular installation beside the confined one reads the registration as ever, and so
  // does another channel's.
  if (has_regular_executable(spec)) return std::nullopt;
  if (std::ranges::any_of(spec.editions,
                          [this](const Edition& edition) { return edition_installed(edition); })) {
    return std::nullopt;
  }
  if (const auto config = config_folder(spec);
      config && platform::path_exists(join(*config, kLocalStateFile))) {
    return std::nullopt;
  }
  const std::string flatpak = "a Flatpak (" + std::string(spec.linux_flatpak) + ")";
  if (confined.snap && confined.flatpak) {
    return "installed only as a snap and as " + flatpak +
           ", whose sandboxes do not let it start programs from outside the package";
  }
  if (confined.snap) {
    return std::string(
        "installed only as a snap, and the snap's confinement does not let it start programs "
        "from outside the snap");
  }
  return "installed only as " + flatpak +
         ", and the Flatpak sandbox does not let it start programs from outside the Flatpak";
}

std::string LinuxRules::manifest_path() const {
  if (machine()) return join(system_root_ + std::string(kMachineManifestFolder), kManifestFileName);
  const auto data = base_folder("XDG_DATA_HOME", ".local/share");
  if (!data) return {};
  return join(join(join(*data, "quorvel"), "NativeMessagingHosts"), kManifestFileName);
}

std::string LinuxRules::registration_key(const BrowserSpec& spec) const {
  if (machine()) {
    return join(system_root_ + std::string(spec.linux_machine_hosts), kManifestFileName);
  }
  const auto config = config_folder(spec);
  if (!config) return {};
  return join(join(*config, "NativeMessagingHosts"), kManifestFileName);
}

std::optional<std::string> LinuxRules::read_registration(std::string_view key) const {
  auto link = platform::read_link(std::string(key));
  if (!link || link->kind != platform::LinkKind::kLink) return std::nullopt;
  // A relative target resolves against the link's own folder, never to our manifest.
  if (!is_absolute_path(link->target, PathStyle::kPosix)) return std::nullopt;
  if (!text::is_valid_utf8(link->target)) return std::nullopt;
  return std::move(link->target);
}

std::expected<void, std::string> LinuxRules::write_registration(std::string_view key,
                                                                const std::string& manifest) {
  const std::string link(key);
  if (!is_absolute_path(link, PathStyle::kPosix) ||
      !is_absolute_path(manifest, PathStyle::kPosix)) {
    return std::unexpected(std::string(kNoHomeMessage));
  }
  // The browser's own folder may not exist yet when only its executable was found.
  if (auto made = platform::create_directories(parent_folder(link, PathStyle::kPosix)); !made) {
    return std::unexpected(platform::describe(made.error()));
  }
  auto existing = platform::read_link(link);
  if (!existing) return std::unexpected(platform::describe(existing.error()));
  if (existing->kind == platform::LinkKind::kOther) {
    return std::unexpected(link +
                           " already exists and is not a symbolic link; move it away and run "
                           "this command again");
  }
  if (auto linked = platform::replace_symlink(manifest, link); !linked) {
    return std::unexpected(platform::describe(linked.error()));
  }
  return {};
}

std::expected<void, std::string> LinuxRules::delete_registration(std::string_view key) {
  if (!is_absolute_path(key, PathStyle::kPosix))
    return std::unexpected(std::string(kNoHomeMessage));
  if (auto removed = platform::remove_file(std::string(key)); !removed) {
    return std::unexpected(platform::describe(removed.error()));
  }
  return {};
}

}  // namespace quorvel::install
