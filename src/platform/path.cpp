#include "platform/path.h"

#include "platform/platform.h"

namespace quorvel::platform {
namespace {

bool is_bare_drive(std::string_view path) {
  return path.size() == 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

PathStyle native_path_style() {
  return host_system() == HostSystem::kWindows ? PathStyle::kWindows : PathStyle::kPosix;
}

std::string join_path(std::string_view base, std::string_view name, PathStyle style) {
  std::string path(base);
  const bool windows = style == PathStyle::kWindows;
  const bool ends_in_separator =
      !path.empty() && (path.back() == '/' || (windows && path.back() == '\\'));
  if (!path.empty() && !ends_in_separator && !(windows && is_bare_drive(path))) {
    path += windows ? '\\' : '/';
  }
  path += name;
  return path;
}

}  // namespace quorvel::platform
