// The doctor's report: what it gathers about each browser and the two ways it is written.
// Reads only; single-threaded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "install/browsers.h"
#include "install/rules.h"

namespace quorvel::doctor {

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
};

struct DoctorReport {
  std::string platform;      // "windows", "linux"
  std::string architecture;  // "x86_64"
  std::string version;
  std::string executable;  // "<unresolved>" when the system cannot say
  std::string bridge_endpoint;
  bool ready = false;  // some browser is registered and its launcher is present
  std::vector<BrowserStatus> browsers;
};

[[nodiscard]] BrowserStatus gather_browser_status(const install::RegistrationRules& rules,
                                                  const install::BrowserSpec& spec);

// Each line ends in a line feed; a note follows the browser lines for each unusable browser,
// and the repair hint closes a report that is not ready.
[[nodiscard]] std::string report_text(const DoctorReport& report);
// The pretty JSON document and a line feed; an unusable browser's object ends with
// "unusableReason".
[[nodiscard]] std::string report_json(const DoctorReport& report);

}  // namespace quorvel::doctor
