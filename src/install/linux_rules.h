// The Linux registration rules. A browser is installed when its config folder
// (<config>/<alias>, <config> being $XDG_CONFIG_HOME or else $HOME/.config) or one of its
// usual executables exists. The manifest lives in
// $XDG_DATA_HOME/quorvel/NativeMessagingHosts/ ($HOME/.local/share when unset), and a browser
// is registered by a symbolic link to it in <config>/<alias>/NativeMessagingHosts/, the
// folder where Chromium-family browsers look for user-level hosts. A file or directory at the
// link's place is not a registration: it is never replaced or removed.
//
// A browser installed as a snap (/snap/bin/<name>) or a Flatpak (exports/bin/<app-id> of the
// system or the user installation) counts as installed too, but such a build cannot use the
// registration: it reads hosts from its own data folder (~/snap/<name>/..., ~/.var/app/<id>/
// config/...), and its sandbox does not let it start a program from outside its package.
// Unless the browser also has a regular installation (one of the usual executables, or a
// config folder that the browser itself has used), unusable_reason() says so, and the writer
// skips it.
//
// The row's editions (Chrome Beta and Dev, Vivaldi, Opera, Edge's and Brave's channels) each read
// hosts from NativeMessagingHosts in their own user data folder, <config>/<edition folder>: each
// one found installed gets a link of its own, written and removed with the row's.
//
// Only absolute folders count (a relative $HOME or XDG variable is ignored, as the browsers
// ignore it). Without a data and a config folder there is no place for either file: the
// locations are empty, check_locations() fails, and nothing is ever written relative to the
// current directory. A link whose target is not absolute is not a registration either.
//
// For every user (Scope::kMachine): the manifest in /etc/quorvel-companion/, and a link in
// each browser's folder for hosts installed system-wide (/etc/opt/chrome/native-messaging-hosts
// and the like), which only root can write and which the browser reads when it finds no
// per-user registration. The program the manifest names must be one that only root can
// replace.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "install/environment.h"
#include "install/rules.h"

namespace quorvel::install {

inline constexpr std::string_view kNoHomeMessage =
    "quorvel-companion: no home directory: set HOME (or XDG_DATA_HOME and XDG_CONFIG_HOME) to "
    "an absolute path and run this command again";

class LinuxRules final : public RegistrationRules {
 public:
  // `environment` must outlive the rules. The system's own folders (/usr, /opt, /snap,
  // /var) are looked for below `system_root`, which tests point at a made-up tree; empty is
  // the real root.
  explicit LinuxRules(const Environment& environment, std::string system_root = {},
                      Scope scope = Scope::kUser)
      : environment_(environment), system_root_(std::move(system_root)), scope_(scope) {}
  explicit LinuxRules(const Environment&& environment, std::string system_root = {},
                      Scope scope = Scope::kUser) = delete;

  Scope scope() const override { return scope_; }
  MessagingPolicies read_policies(const BrowserSpec& spec) const override;
  std::expected<void, std::string> check_machine_program(
      const std::string& executable) const override;
  std::expected<void, std::string> check_locations() const override;
  bool is_browser_installed(const BrowserSpec& spec) const override;
  std::optional<std::string> unusable_reason(const BrowserSpec& spec) const override;
  std::vector<RegistrationPlace> registration_places(const BrowserSpec& spec) const override;
  std::vector<std::string> editions_seen(const BrowserSpec& spec) const override;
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
  // <config>/<alias>, <config>/<name>; nullopt without a config folder.
  std::optional<std::string> config_folder(const BrowserSpec& spec) const;
  std::optional<std::string> config_folder(std::string_view name) const;
  bool any_exists(std::span<const std::string_view> executables) const;
  bool has_regular_executable(const BrowserSpec& spec) const;
  // The row's own build, not a confined one: its config folder or one of its executables.
  bool regular_installation(const BrowserSpec& spec) const;
  // A channel or another browser of the row, by its user data folder or its executables.
  bool edition_installed(const Edition& edition) const;
  struct ConfinedBuilds {
    bool snap = false;
    bool flatpak = false;
  };
  ConfinedBuilds confined_builds(const BrowserSpec& spec) const;

  bool machine() const { return scope_ == Scope::kMachine; }

  const Environment& environment_;
  std::string system_root_;
  Scope scope_;
};

}  // namespace quorvel::install
