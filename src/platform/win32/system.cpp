#include "platform/platform.h"

namespace quorvel::platform {

HostSystem host_system() {
  return HostSystem::kWindows;
}

std::string_view system_name() {
  return "windows";
}

std::string_view architecture_name() {
#if defined(_M_X64) || defined(__x86_64__)
  return "x86_64";
#elif defined(_M_ARM64) || defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

}  // namespace quorvel::platform
