#include "install/rules.h"

#include "install/linux_rules.h"
#include "install/windows_rules.h"

namespace quorvel::install {

std::vector<std::string> places_to_write(const RegistrationRules& rules, const BrowserSpec& spec) {
  std::vector<RegistrationPlace> places = rules.registration_places(spec);
  std::vector<std::string> keys;
  for (RegistrationPlace& place : places) {
    if (place.seen) keys.push_back(std::move(place.key));
  }
  if (keys.empty() && !places.empty()) keys.push_back(std::move(places.front().key));
  return keys;
}

std::unique_ptr<RegistrationRules> system_rules(Scope scope, const std::string& executable) {
  if (platform::host_system() == platform::HostSystem::kWindows) {
    return std::make_unique<WindowsRules>(process_environment(), system_registry(), scope,
                                          executable);
  }
  return std::make_unique<LinuxRules>(process_environment(), std::string(), scope);
}

}  // namespace quorvel::install
