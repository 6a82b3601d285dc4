// The Linux registration rules. A browser is installed when its config folder
// (<config>/<alias>, <config> being $XDG_CONFIG_HOME or else $HOME/.config) or one of its
// usual executables exists. The manifest lives in
// $XDG_DATA_HOME/quorvel/NativeMessagingHosts/ ($HOME/.local/share when unset), and a browser
// is registered by a symbolic link to it in <config>/<alias>/NativeMessagingHosts/, the
// folder where Chromium-family browsers look for user-level hosts. A file or directory at the
// link's place is not a registration: it is never replaced or removed.
#pragma once

#include "install/environment.h"
#include "install/rules.h"

namespace quorvel::install {

class LinuxRules final : public RegistrationRules {
 public:
  // `environment` must outlive the rules.
  explicit LinuxRules(const Environment& environment) : environment_(environment) {}
  explicit LinuxRules(const Environment&& environment) = delete;

  bool is_browser_installed(const BrowserSpec& spec) const override;
  std::string manifest_path() const override;
  std::string registration_key(const BrowserSpec& spec) const override;
  std::optional<std::string> read_registration(std::string_view key) const override;
  std::expected<void, std::string> write_registration(std::string_view key,
                                                      const std::string& manifest) override;
  std::expected<void, std::string> delete_registration(std::string_view key) override;

 private:
  // $<variable> when set and not empty (as the browsers read it), else $HOME/<fallback>;
  // nullopt without either.
  std::optional<std::string> base_folder(std::string_view variable,
                                         std::string_view fallback) const;

  const Environment& environment_;
};

}  // namespace quorvel::install
