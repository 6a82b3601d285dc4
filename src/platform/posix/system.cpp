#include "platform/platform.h"

namespace quorvel::platform {

HostSystem host_system() {
  return HostSystem::kLinux;
}

std::string_view system_name() {
  return "linux";
}

std::string_view architecture_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

}  // namespace quorvel::platform
