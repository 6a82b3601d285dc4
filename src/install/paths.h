// Path text by the rules of either system, so that the Windows location rules run (and are
// tested) on Linux too: what the registration needs beyond joining (platform/path.h). Pure
// functions on text; nothing here touches the file system.
#pragma once

#include <string>
#include <string_view>

#include "platform/path.h"

namespace quorvel::install {

using platform::PathStyle;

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
