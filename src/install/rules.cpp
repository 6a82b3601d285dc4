#include "install/rules.h"

#include "install/linux_rules.h"
#include "install/windows_rules.h"

namespace quorvel::install {

std::unique_ptr<RegistrationRules> system_rules(Scope scope, const std::string& executable) {
  if (platform::host_system() == platform::HostSystem::kWindows) {
    return std::make_unique<WindowsRules>(process_environment(), system_registry(), scope,
                                          executable);
  }
  return std::make_unique<LinuxRules>(process_environment(), std::string(), scope);
}

}  // namespace quorvel::install
