// Path text by the rules of either system, so that the Windows location rules run (and are
// tested) on Linux too. Pure functions on text; nothing here touches the file system.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::install {

enum class PathStyle {
  kWindows,  // "\" and "/" separate; drive letters and "\\server\share" prefixes
  kPosix,    // "/" separates
};

// The style of the system this build runs on.
[[nodiscard]] PathStyle native_path_style();

// `name` appended after the style's separator ("\" on Windows), which is left out when
// `base` is empty or already ends in a separator ("\" or "/" on Windows).
[[nodiscard]] std::string join_path(std::string_view base, std::string_view name, PathStyle style);

// Windows: a drive letter and a root ("C:\", "C:/"), or a share or device prefix ("\\server\",
// "\\?\"); POSIX: a leading "/".
[[nodiscard]] bool is_absolute_path(std::string_view path, PathStyle style);

// The folder that holds `path`: the text before its last component, without trailing
// separators unless that would leave a bare drive or nothing of the root. Empty when `path`
// has a single component.
[[nodiscard]] std::string parent_folder(std::string_view path, PathStyle style);

// Compares two paths component by component: "\" and "/" both separate, repeated separators
// and "." components do not count, a drive letter ("C:") matches in either case, everything
// else matches exactly. A leading separator (a root) and a leading pair ("\\server") are
// components of their own, so "/a" differs from "a".
[[nodiscard]] bool same_path(std::string_view a, std::string_view b);

}  // namespace quorvel::install
