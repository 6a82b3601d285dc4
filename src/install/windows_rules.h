// The Windows registration rules: installation by the program-files folders or the browser's
// per-user registry key, one manifest under LOCALAPPDATA, and a registry value per browser.
// Pure functions of an environment, the file system's existence check and a registry, so
// they also run on Linux against made-up ones.
#pragma once

#include "install/environment.h"
#include "install/rules.h"

namespace quorvel::install {

class WindowsRules final : public RegistrationRules {
 public:
  // Both must outlive the rules.
  WindowsRules(const Environment& environment, Registry& registry)
      : environment_(environment), registry_(registry) {}
  WindowsRules(const Environment&& environment, Registry& registry) = delete;

  bool is_browser_installed(const BrowserSpec& spec) const override;
  std::string manifest_path() const override;
  std::string registration_key(const BrowserSpec& spec) const override;
  std::optional<std::string> read_registration(std::string_view key) const override;
  std::expected<void, std::string> write_registration(std::string_view key,
                                                      const std::string& manifest) override;
  std::expected<void, std::string> delete_registration(std::string_view key) override;

 private:
  const Environment& environment_;
  Registry& registry_;
};

}  // namespace quorvel::install
