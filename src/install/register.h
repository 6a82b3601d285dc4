// The registration writer behind install-host and repair-host: the shared host manifest and
// one registration per installed browser. Single-threaded.
#pragma once

#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "install/browsers.h"
#include "install/rules.h"

namespace quorvel::install {

struct RegistrationReport {
  std::vector<std::string> registered;  // browser ids, in the order processed
  // Chosen browsers that were not registered, in the order processed: those not installed,
  // and those in `unusable`.
  std::vector<std::string> skipped;
  std::vector<std::string> origins;  // sorted, unique, as in the manifest
  // Skipped browser id -> why an installed browser cannot use a registration (the rules'
  // unusable_reason). A skipped browser missing here is not installed.
  std::map<std::string, std::string> unusable{};
  // Registered browsers whose installation was not found: named on the command line, they are
  // registered all the same (a build this program does not know may read the place).
  std::vector<std::string> undetected{};
};

// How the browsers were chosen: found installed, or named by the user, who knows best.
enum class Choice { kDetected, kNamed };

// Writes the manifest (to a temporary file, then renamed over the old one) and the
// registration of every browser in `browsers` that is installed and can use one (nothing is
// written for the others: they are skipped); a browser named by the user is registered even
// when its installation is not found. A row registers in every place of its found builds. The first
// failure ends the run; browsers registered before it stay registered. Nothing at all is written
// when the arguments are bad or the rules cannot name their locations (Linux without a home). The
// error is the one line to show.
[[nodiscard]] std::expected<RegistrationReport, std::string> register_host(
    RegistrationRules& rules, std::span<const BrowserSpec> browsers,
    std::span<const std::string> extension_ids, const std::string& executable,
    Choice choice = Choice::kDetected);

// The extension IDs that the manifest at the rules' manifest path allows, when that file is a
// host manifest of this program (a JSON object named HOST_NAME): repair-host rebuilds a
// registration with them when it is given no --extension-id. Origins that are not extension
// origins are passed over; no such manifest, or none it allows, gives none.
[[nodiscard]] std::vector<std::string> extension_ids_of_manifest(const RegistrationRules& rules);

}  // namespace quorvel::install
