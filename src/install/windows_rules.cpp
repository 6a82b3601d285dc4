/*
 * Answers where a browser's native messaging registration lives on Windows, and reads, writes or
 * deletes it through the registry passed in. The read, write and delete methods use the key they
 * are given unchanged; registration_key builds such a key from a browser's spec. The manifest's
 * path is stored as that key's default value.
 */
#include "install/windows_rules.h"

#include "install/paths.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "text/lossy.h"

namespace quorvel::install {
namespace {

std::string join(std::string_view base, std::string_view name) {
  // The style is explicit so that joining follows Windows rules on any host.
  return platform::join_path(base, name, PathStyle::kWindows);
}

}  // namespace

bool WindowsRules::is_browser_installed(const BrowserSpec& spec) const {
  // An unset variable is skipped, and one existing executable is enough; the registry is asked
  // only when no root has it.
  for (const char* root : {"LOCALAPPDATA", "PROGRAMFILES", "PROGRAMFILES(X86)"}) {
    const std::optional<std::string> value = environment_.get(root);
    if (value && platform::path_exists(join(*value, spec.executable_path))) return true;
  }
  // Only the per-user hive: a machine-wide key says nothing about this user's browser.
  return registry_.key_exists(spec.registry_key);
}

std::string WindowsRules::manifest_path() const {
  std::optional<std::string> base = environment_.get("LOCALAPPDATA");
  if (!base) {
    // The lookup goes through environment_, so a made-up environment also decides the home
    // directory.
    const std::optional<std::string> home = profile::home_directory_from(
        [this](std::string_view name) { return environment_.get(name); });
    if (home) base = join(*home, "AppData/Local");
  }
  // With neither variable nor home, the result is a bare file name, hence a relative path.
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
  return registry_.read_default(key);
}

std::expected<void, std::string> WindowsRules::write_registration(std::string_view key,
                                                                  const std::string& manifest) {
  // A registry string is Unicode; a path that is not becomes readable text with U+FFFD.
  return registry_.write_default(key, text::to_text_lossy(manifest));
}

std::expected<void, std::string> WindowsRules::delete_registration(std::string_view key) {
  return registry_.delete_tree(key);
}

}  // namespace quorvel::install
