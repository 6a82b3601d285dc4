#include "install/remove.h"

#include "install/paths.h"
#include "platform/platform.h"
#include "text/lossy.h"

namespace quorvel::install {

std::expected<bool, std::string> remove_registrations(RegistrationRules& rules,
                                                      std::span<const BrowserSpec> browsers) {
  if (auto locations = rules.check_locations(); !locations) {
    return std::unexpected(std::move(locations.error()));
  }
  bool removed = false;
  for (const BrowserSpec& spec : browsers) {
    if (!rules.is_browser_installed(spec)) continue;
    const std::string key = rules.registration_key(spec);
    const std::string manifest = rules.manifest_path();
    if (const std::optional<std::string> value = rules.read_registration(key)) {
      // Ours when it names our manifest, the same test the doctor makes. Anything else at
      // this key is deleted too, but is not reported as ours.
      if (same_path(*value, text::to_text_lossy(manifest))) removed = true;
      if (auto deleted = rules.delete_registration(key); !deleted) {
        // Someone else may have removed it meanwhile; only a registration that stays counts.
        if (rules.read_registration(key)) return std::unexpected(std::move(deleted.error()));
      }
    }
    // The first installed browser's turn deletes it; later attempts find nothing.
    if (platform::remove_file(manifest)) removed = true;
  }
  return removed;
}

}  // namespace quorvel::install
