#include "install/paths.h"

#include <vector>

namespace quorvel::install {
namespace {

bool is_separator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::kWindows && c == '\\');
}

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The components that same_path compares.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (platform::starts_with_drive(path)) {
    out.push_back({ascii_upper(path[0]), ':'});
    path.remove_prefix(2);
  }
  if (path.size() >= 2 && separator(path[0]) && separator(path[1]) &&
      (path.size() == 2 || !separator(path[2])) && out.empty()) {
    out.emplace_back("\\\\");  // a share or device prefix
    path.remove_prefix(2);
  } else if (!path.empty() && separator(path[0])) {
    out.emplace_back("\\");  // the root
  }
  std::size_t pos = 0;
  while (pos < path.size()) {
    while (pos < path.size() && separator(path[pos])) ++pos;
    std::size_t end = pos;
    while (end < path.size() && !separator(path[end])) ++end;
    const std::string_view part = path.substr(pos, end - pos);
    if (!part.empty() && part != ".") out.emplace_back(part);
    pos = end;
  }
  return out;
}

}  // namespace

bool is_absolute_path(std::string_view path, PathStyle style) {
  if (style == PathStyle::kPosix) return path.starts_with('/');
  if (platform::starts_with_drive(path)) return path.size() >= 3 && is_separator(path[2], style);
  // "\\server\share\..." and the "\\?\" and "\\.\" device forms.
  return path.size() >= 3 && is_separator(path[0], style) && is_separator(path[1], style) &&
         !is_separator(path[2], style);
}

std::string parent_folder(std::string_view path, PathStyle style) {
  std::size_t end = path.size();
  while (end > 0 && is_separator(path[end - 1], style)) --end;
  std::size_t start = end;
  while (start > 0 && !is_separator(path[start - 1], style)) --start;
  if (start == 0) return {};
  std::size_t parent_end = start;
  while (parent_end > 0 && is_separator(path[parent_end - 1], style)) --parent_end;
  // Keep one separator of a root: "/x" -> "/", "C:\x" -> "C:\".
  const bool bare_drive =
      style == PathStyle::kWindows && parent_end == 2 && platform::starts_with_drive(path);
  if (parent_end == 0 || bare_drive) return std::string(path.substr(0, parent_end + 1));
  return std::string(path.substr(0, parent_end));
}

bool same_path(std::string_view a, std::string_view b) {
  return components(a) == components(b);
}

}  // namespace quorvel::install
