// Path text by the rules of either system, so that the Windows rules run (and are tested) on
// Linux too. Pure functions on text, built on both sides; nothing here touches the file
// system.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::platform {

enum class PathStyle {
  kWindows,  // "\" and "/" separate; drive letters and "\\server\share" prefixes
  kPosix,    // "/" separates
};

// The style of the system this build runs on.
[[nodiscard]] PathStyle native_path_style();

// Whether Windows path text starts with a drive letter and its colon ("C:", "c:\x").
[[nodiscard]] constexpr bool starts_with_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// `name` appended after the style's separator ("\" on Windows). The separator is left out
// when `base` is empty (a relative name), already ends in one ("\" or "/" on Windows), or, on
// Windows, is a bare drive: "C:" + "x" is "C:x", the entry "x" of drive C's current folder.
[[nodiscard]] std::string join_path(std::string_view base, std::string_view name, PathStyle style);

}  // namespace quorvel::platform
