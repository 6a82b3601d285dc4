// The Windows registration rules: installation by the program-files folders or the browser's
// per-user registry key, one manifest under LOCALAPPDATA, and a registry value per browser.
//
// For every user of the computer (Scope::kMachine): the manifest beside the program, which must
// sit below a program-files folder (only administrators write there), and the value under
// HKEY_LOCAL_MACHINE, written in this program's (64-bit) view. Chromium's launcher reads
// HKEY_CURRENT_USER first when per-user hosts are allowed, then HKEY_LOCAL_MACHINE, each in the
// 32-bit view before the 64-bit one; reading follows the same order.
// Pure functions of an environment, the file system's existence check and a registry, so
// they also run on Linux against made-up ones.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "install/environment.h"
#include "install/rules.h"

namespace quorvel::install {

class WindowsRules final : public RegistrationRules {
 public:
  // Both must outlive the rules. `executable` is the running program (machine scope only).
  WindowsRules(const Environment& environment, Registry& registry, Scope scope = Scope::kUser,
               std::string executable = {})
      : environment_(environment),
        registry_(registry),
        scope_(scope),
        executable_(std::move(executable)) {}
  WindowsRules(const Environment&& environment, Registry& registry, Scope scope = Scope::kUser,
               std::string executable = {}) = delete;

  Scope scope() const override { return scope_; }
  MessagingPolicies read_policies(const BrowserSpec& spec) const override;
  std::expected<void, std::string> check_machine_program(
      const std::string& executable) const override;
  bool is_browser_installed(const BrowserSpec& spec) const override;
  std::vector<std::string> editions_seen(const BrowserSpec& spec) const override;
  std::string manifest_path() const override;
  std::string registration_key(const BrowserSpec& spec) const override;
  std::optional<std::string> read_registration(std::string_view key) const override;
  std::expected<void, std::string> write_registration(std::string_view key,
                                                      const std::string& manifest) override;
  std::expected<void, std::string> delete_registration(std::string_view key) override;

 private:
  bool machine() const { return scope_ == Scope::kMachine; }
  // One of the executables exists below LOCALAPPDATA or a program-files folder.
  bool executable_found(std::span<const std::string_view> executables) const;
  bool edition_found(const BrowserSpec& spec) const;

  const Environment& environment_;
  Registry& registry_;
  Scope scope_;
  std::string executable_;
};

}  // namespace quorvel::install
