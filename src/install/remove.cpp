#include "install/remove.h"

#include "install/paths.h"
#include "platform/platform.h"
#include "text/lossy.h"

namespace quorvel::install {
namespace {

// Whether some browser's registration, whichever browser and installed or not, still names the
// manifest. The comparison is the doctor's, so what it would call registered keeps the file.
bool manifest_still_named(const RegistrationRules& rules, const std::string& manifest) {
  const std::string shown = text::to_text_lossy(manifest);
  for (const BrowserSpec& spec : kSupportedBrowsers) {
    for (const RegistrationPlace& place : rules.registration_places(spec)) {
      if (place.key.empty()) continue;
      const std::optional<std::string> value = rules.read_registration(place.key);
      if (value && same_path(*value, shown)) return true;
    }
  }
  return false;
}

}  // namespace

std::expected<bool, std::string> remove_registrations(RegistrationRules& rules,
                                                      std::span<const BrowserSpec> browsers) {
  if (auto locations = rules.check_locations(); !locations) {
    return std::unexpected(std::move(locations.error()));
  }
  const std::string manifest = rules.manifest_path();
  bool removed = false;
  bool any_installed = false;
  for (const BrowserSpec& spec : browsers) {
    if (!rules.is_browser_installed(spec)) continue;
    any_installed = true;
    // Every place of the row: a channel's link goes with the row's own, found installed or not.
    for (const RegistrationPlace& place : rules.registration_places(spec)) {
      const std::string& key = place.key;
      if (key.empty()) continue;
      const std::optional<std::string> value = rules.read_registration(key);
      if (!value) continue;
      // Ours when it names our manifest, the same test the doctor makes. Anything else under
      // this host's name is deleted too, but is not reported as ours.
      if (same_path(*value, text::to_text_lossy(manifest))) removed = true;
      if (auto deleted = rules.delete_registration(key); !deleted) {
        // Someone else may have removed it meanwhile; only a registration that stays counts.
        if (rules.read_registration(key)) return std::unexpected(std::move(deleted.error()));
      }
    }
  }
  // Every browser shares the one manifest: it goes only with the last registration that
  // names it, so removing one browser leaves the others working. A run that found none of
  // its browsers installed touches nothing at all.
  if (any_installed && !manifest_still_named(rules, manifest) && platform::remove_file(manifest)) {
    removed = true;
  }
  return removed;
}

}  // namespace quorvel::install
