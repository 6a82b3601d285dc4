// Where a browser registration lives and how it is read, written and removed: the part of
// registering that differs between Windows (a registry value per browser) and Linux (a
// symbolic link in each browser's NativeMessagingHosts folder). The writer, the removal and
// the doctor work through this interface only.
//
// Single-threaded use; the rules keep no state between calls.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/browsers.h"
#include "install/policy.h"
#include "platform/platform.h"

namespace quorvel::install {

// One place where a browser of a row looks for this host: the row's own, or the folder of one
// of its editions (Linux gives each channel its own).
struct RegistrationPlace {
  std::string key;         // as registration_key() gives it
  std::string_view label;  // the edition's; empty for the row's own place
  bool seen = false;       // the build reading it is installed
};

class RegistrationRules {
 public:
  virtual ~RegistrationRules() = default;

  [[nodiscard]] virtual Scope scope() const { return Scope::kUser; }

  // Whether the locations can be named at all; the error is the text shown to the user.
  // Nothing may be written or removed when this fails.
  [[nodiscard]] virtual std::expected<void, std::string> check_locations() const { return {}; }
  // Never fails; an error counts as absence.
  [[nodiscard]] virtual bool is_browser_installed(const BrowserSpec& spec) const = 0;
  // Why a registration cannot serve this browser although it is installed: on Linux, a
  // browser installed only as a snap or a Flatpak, whose sandbox cannot start this program.
  // The text follows "Skipped <id>: " (no final period). nullopt when a registration serves
  // it, or when it is not installed at all.
  [[nodiscard]] virtual std::optional<std::string> unusable_reason(
      [[maybe_unused]] const BrowserSpec& spec) const {
    return std::nullopt;
  }
  // The browser's native messaging policies, as the browser reads them; none by default.
  [[nodiscard]] virtual MessagingPolicies read_policies(
      [[maybe_unused]] const BrowserSpec& spec) const {
    return {};
  }
  // A registration for every user must start a program that no single user can replace. The
  // error is the text shown to the user; only machine-wide rules refuse.
  [[nodiscard]] virtual std::expected<void, std::string> check_machine_program(
      [[maybe_unused]] const std::string& executable) const {
    return {};
  }
  // The one host manifest that serves every browser.
  [[nodiscard]] virtual std::string manifest_path() const = 0;
  // The registry sub-key under HKEY_CURRENT_USER (Windows) or the link's path (Linux).
  [[nodiscard]] virtual std::string registration_key(const BrowserSpec& spec) const = 0;
  // Every place of the row, its own first: what the doctor reads and uninstall removes. One
  // unless the row's editions read places of their own.
  [[nodiscard]] virtual std::vector<RegistrationPlace> registration_places(
      const BrowserSpec& spec) const {
    return {{registration_key(spec), {}, is_browser_installed(spec)}};
  }
  // The labels of the editions found installed, with "stable" first when the row's own build is
  // there too; empty when none is (the row's own build is then all there is to name).
  [[nodiscard]] virtual std::vector<std::string> editions_seen(
      [[maybe_unused]] const BrowserSpec& spec) const {
    return {};
  }

  // The registration value: the manifest path it names, as text; nullopt when there is none.
  [[nodiscard]] virtual std::optional<std::string> read_registration(
      std::string_view key) const = 0;
  // Points the registration at `manifest`, creating what it needs. The error is the text
  // shown to the user.
  [[nodiscard]] virtual std::expected<void, std::string> write_registration(
      std::string_view key, const std::string& manifest) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> delete_registration(
      std::string_view key) = 0;
};

// Where a registration for the row is written: the places of its installed builds, or the row's
// own when none is found (a browser named on the command line).
[[nodiscard]] std::vector<std::string> places_to_write(const RegistrationRules& rules,
                                                       const BrowserSpec& spec);

// The rules of the system this build runs on, over the process environment. Machine-wide rules
// on Windows keep the manifest beside `executable`, the running program.
[[nodiscard]] std::unique_ptr<RegistrationRules> system_rules(Scope scope = Scope::kUser,
                                                              const std::string& executable = {});

}  // namespace quorvel::install
