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
  if (std::optional<std::string> value = environment_.get(variable); value && !value->empty()) {
    return value;
  }
  if (std::optional<std::string> home = environment_.get("HOME")) return join(*home, fallback);
  return std::nullopt;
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
  // Without any base the manifest sits in the current directory, as on Windows.
  if (!data) return std::string(kManifestFileName);
  return join(join(join(*data, "quorvel"), "NativeMessagingHosts"), kManifestFileName);
}

std::string LinuxRules::registration_key(const BrowserSpec& spec) const {
  const auto config = base_folder("XDG_CONFIG_HOME", ".config");
  return join(join(join(config.value_or(""), spec.alias), "NativeMessagingHosts"),
              kManifestFileName);
}

std::optional<std::string> LinuxRules::read_registration(std::string_view key) const {
  auto link = platform::read_link(std::string(key));
  if (!link || link->kind != platform::LinkKind::kLink) return std::nullopt;
  if (!text::is_valid_utf8(link->target)) return std::nullopt;
  return std::move(link->target);
}

std::expected<void, std::string> LinuxRules::write_registration(std::string_view key,
                                                                const std::string& manifest) {
  const std::string link(key);
  // The browser's own folder may not exist yet when only its executable was found.
  if (auto made = platform::create_directories(parent_folder(link, PathStyle::kPosix)); !made) {
    return std::unexpected(os_error_text(made.error()));
  }
  auto existing = platform::read_link(link);
  if (!existing) return std::unexpected(os_error_text(existing.error()));
  if (existing->kind == platform::LinkKind::kOther) {
    return std::unexpected(link +
                           " already exists and is not a symbolic link; move it away and run "
                           "this command again");
  }
  if (auto linked = platform::replace_symlink(manifest, link); !linked) {
    return std::unexpected(os_error_text(linked.error()));
  }
  return {};
}

std::expected<void, std::string> LinuxRules::delete_registration(std::string_view key) {
  if (auto removed = platform::remove_file(std::string(key)); !removed) {
    return std::unexpected(os_error_text(removed.error()));
  }
  return {};
}

}  // namespace quorvel::install
