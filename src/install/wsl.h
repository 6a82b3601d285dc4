// Windows Subsystem for Linux. An agent inside WSL can start the Windows program: WSL runs a
// Windows executable with its standard input and output connected, which is all an MCP
// stdio server needs. The Linux build inside WSL, though, would register a browser that is not
// there: the browser runs on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "install/environment.h"

namespace quorvel::install {

// The path under which WSL mounts a Windows drive path by default: "C:\Users\a b\q.exe" is
// "/mnt/c/Users/a b/q.exe". nullopt for a path without a drive letter (a share, a device or
// a relative path), which WSL does not mount there.
[[nodiscard]] std::optional<std::string> wsl_mount_path(std::string_view windows_path);

// True when the environment is that of a process in a WSL distribution, which WSL marks with
// WSL_DISTRO_NAME.
[[nodiscard]] bool is_wsl(const Environment& environment);

// What the Linux build says before install-host, repair-host, doctor and status inside WSL:
// where the browser is, and what to run instead. Empty elsewhere.
[[nodiscard]] std::string wsl_note(const Environment& environment);

// Writes wsl_note() of this process's environment to standard error when it applies (on the
// Linux build only).
void print_wsl_note();

}  // namespace quorvel::install
