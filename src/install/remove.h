// Registration removal behind uninstall-host. Single-threaded.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "install/browsers.h"
#include "install/rules.h"

namespace quorvel::install {

// For each installed browser in `browsers`: deletes its registration when one can be read.
// Then, when some chosen browser was installed and no browser's registration (of all four,
// chosen or not, installed or not) still names the shared manifest, deletes the manifest. True
// when something of this program's was removed (a registration that named this program's
// manifest, or the manifest itself). The error is the text of a registration that could not
// be deleted and is still there (later browsers and the manifest are not processed then), or
// of rules that cannot name their locations (nothing is touched).
[[nodiscard]] std::expected<bool, std::string> remove_registrations(
    RegistrationRules& rules, std::span<const BrowserSpec> browsers);

}  // namespace quorvel::install
