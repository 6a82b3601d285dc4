// The doctor's report: what it gathers about each browser and the two ways it is written.
// Reads only; single-threaded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "install/browsers.h"
#include "install/policy.h"
#include "install/rules.h"

namespace quorvel::doctor {

// A registration for every user of the computer, as the browser finds it.
struct MachineRegistration {
  bool registered = false;  // the manifest it names is this program's host manifest
  std::string manifest;     // the path the registration names
  std::vector<std::string> origins;
  bool launcher_present = false;
};

struct BrowserStatus {
  std::string id;
  bool installed = false;
  // The registration names this program's manifest, and the manifest names this host.
  bool registered = false;
  std::string manifest;              // the manifest path as text
  std::vector<std::string> origins;  // the manifest's string "allowed_origins"
  bool launcher_present = false;     // the manifest's "path" exists
  // Why the browser cannot use a registration although it is installed (a snap or Flatpak
  // build only); the report mentions it only when set.
  std::optional<std::string> unusable = std::nullopt;
  // The channels and other browsers of the row found installed ("stable" first when the row's
  // own build is there too); empty when only the row's own build, or nothing, is.
  std::vector<std::string> seen{};
  // Those of them that read a place of their own (Linux) where no registration of this program
  // is, while another place of the row has one: repair-host adds it.
  std::vector<std::string> unregistered{};
  // The registration for every user, when there is one.
  std::optional<MachineRegistration> machine = std::nullopt;
  // The browser's policies, and whether they leave it the per-user registration.
  install::PolicyVerdict policy{};
  // The browser takes the machine's registration: per-user hosts are off by policy, or there is
  // no per-user registration to find first.
  bool uses_machine = false;
};

// What a browser's policy keeps from working and what to ask for, when the report gives it a
// note; nullopt when its policies leave it alone.
[[nodiscard]] std::optional<std::string> policy_step_of(const BrowserStatus& status);

// Whether the browser will start this host: the registration it uses is this program's, its
// launcher is there, and no policy refuses the host.
[[nodiscard]] bool is_usable(const BrowserStatus& status);

struct DoctorReport {
  std::string platform;      // "windows", "linux"
  std::string architecture;  // "x86_64"
  std::string version;
  std::string executable;  // "<unresolved>" when the system cannot say
  std::string bridge_endpoint;
  bool ready = false;  // some browser is registered and its launcher is present
  std::vector<BrowserStatus> browsers;
};

// `machine_rules` are the machine-wide rules beside `rules`, or null where there are none.
[[nodiscard]] BrowserStatus gather_browser_status(
    const install::RegistrationRules& rules, const install::BrowserSpec& spec,
    const install::RegistrationRules* machine_rules = nullptr);

// Each line ends in a line feed; a note follows the browser lines for each unusable browser,
// and the repair hint closes a report that is not ready.
[[nodiscard]] std::string report_text(const DoctorReport& report);
// The pretty JSON document and a line feed; an unusable browser's object ends with
// "unusableReason".
[[nodiscard]] std::string report_json(const DoctorReport& report);

}  // namespace quorvel::doctor
