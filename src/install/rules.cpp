#include "install/rules.h"

#include "install/linux_rules.h"
#include "install/windows_rules.h"

namespace quorvel::install {

std::unique_ptr<RegistrationRules> system_rules() {
  if (platform::host_system() == platform::HostSystem::kWindows) {
    return std::make_unique<WindowsRules>(process_environment(), system_registry());
  }
  return std::make_unique<LinuxRules>(process_environment());
}

}  // namespace quorvel::install
