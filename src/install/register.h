// The registration writer behind install-host and repair-host: the shared host manifest and
// one registration per installed browser. Single-threaded.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "install/browsers.h"
#include "install/rules.h"

namespace quorvel::install {

struct RegistrationReport {
  std::vector<std::string> registered;  // browser ids, in the order processed
  std::vector<std::string> skipped;     // chosen browsers that are not installed
  std::vector<std::string> origins;     // sorted, unique, as in the manifest
};

// Writes the manifest (to a temporary file, then renamed over the old one) and the
// registration of every browser in `browsers` that is installed. The first failure ends the
// run; browsers registered before it stay registered. Nothing at all is written when the
// arguments are bad or the rules cannot name their locations (Linux without a home). The
// error is the one line to show.
[[nodiscard]] std::expected<RegistrationReport, std::string> register_host(
    RegistrationRules& rules, std::span<const BrowserSpec> browsers,
    std::span<const std::string> extension_ids, const std::string& executable);

}  // namespace quorvel::install
