// The Linux registration rules. A browser is installed when its config folder
// (<config>/<alias>, <config> being $XDG_CONFIG_HOME or else $HOME/.config) or one of its
// usual executables exists. The manifest lives in
// $XDG_DATA_HOME/quorvel/NativeMessagingHosts/ ($HOME/.local/share when unset), and a browser
// is registered by a symbolic link to it in <config>/<alias>/NativeMessagingHosts/, the
// folder where Chromium-family browsers look for user-level hosts. A file or directory at the
// link's place is not a registration: it is never replaced or removed.
//
// Only absolute folders count (a relative $HOME or XDG variable is ignored, as the browsers
// ignore it). Without a data and a config folder there is no place for either file: the
// locations are empty, check_locations() fails, and nothing is ever written relative to the
// current directory. A link whose target is not absolute is not a registration either.
#pragma once

#include "install/environment.h"
#include "install/rules.h"

namespace quorvel::install {

inline constexpr std::string_view kNoHomeMessage =
    "quorvel-companion: no home directory: set HOME (or XDG_DATA_HOME and XDG_CONFIG_HOME) to "
    "an absolute path and run this command again";

class LinuxRules final : public RegistrationRules {
 public:
  // `environment` must outlive the rules.
  explicit LinuxRules(const Environment& environment) : environment_(environment) {}
  explicit LinuxRules(const Environment&& environment) = delete;

  std::expected<void, std::string> check_locations() const override;
  bool is_browser_installed(const BrowserSpec& spec) const override;
  std::string manifest_path() const override;
  std::string registration_key(const BrowserSpec& spec) const override;
  std::optional<std::string> read_registration(std::string_view key) const override;
  std::expected<void, std::string> write_registration(std::string_view key,
                                                      const std::string& manifest) override;
  std::expected<void, std::string> delete_registration(std::string_view key) override;

 private:
  // $<variable> when set to an absolute path, else $HOME/<fallback> when $HOME is absolute;
  // nullopt without either.
  std::optional<std::string> base_folder(std::string_view variable,
                                         std::string_view fallback) const;

  const Environment& environment_;
};

}  // namespace quorvel::install
