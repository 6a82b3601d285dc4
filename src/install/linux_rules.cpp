#include "install/linux_rules.h"

#include "install/paths.h"
#include "platform/platform.h"
#include "text/utf8.h"

namespace quorvel::install {
namespace {

std::string join(std::string_view base, std::string_view name) {
  return join_path(base, name, PathStyle::kPosix);
}

}  // namespace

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
  if (base_folder("XDG_DATA_HOME", ".local/share") && base_folder("XDG_CONFIG_HOME", ".config")) {
    return {};
  }
  return std::unexpected(std::string(kNoHomeMessage));
}

bool LinuxRules::is_browser_installed(const BrowserSpec& spec) const {
  if (const auto config = base_folder("XDG_CONFIG_HOME", ".config");
      config && platform::path_exists(join(*config, spec.alias))) {
    return true;
  }
  for (std::string_view executable : spec.linux_executables) {
    if (platform::path_exists(std::string(executable))) return true;
  }
  return false;
}

std::string LinuxRules::manifest_path() const {
  const auto data = base_folder("XDG_DATA_HOME", ".local/share");
  if (!data) return {};
  return join(join(join(*data, "quorvel"), "NativeMessagingHosts"), kManifestFileName);
}

std::string LinuxRules::registration_key(const BrowserSpec& spec) const {
  const auto config = base_folder("XDG_CONFIG_HOME", ".config");
  if (!config) return {};
  return join(join(join(*config, spec.alias), "NativeMessagingHosts"), kManifestFileName);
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
