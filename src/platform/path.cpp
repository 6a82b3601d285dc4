#include "platform/path.h"

#include "platform/platform.h"

namespace quorvel::platform {

PathStyle native_path_style() {
  return host_system() == HostSystem::kWindows ? PathStyle::kWindows : PathStyle::kPosix;
}

std::string join_path(std::string_view base, std::string_view name, PathStyle style) {
  std::string path(base);
  const bool windows = style == PathStyle::kWindows;
  const bool ends_in_separator =
      !path.empty() && (path.back() == '/' || (windows && path.back() == '\\'));
  if (!path.empty() && !ends_in_separator &&
      !(windows && path.size() == 2 && starts_with_drive(path))) {
    path += windows ? '\\' : '/';
  }
  path += name;
  return path;
}

}  // namespace quorvel::platform
