// The name of a bridge profile's named pipe. Pipe names are one namespace for the whole
// machine, across every signed-in user, so the name carries the user's SID: each user gets a
// bridge of their own, and one user's host cannot take another's name by starting first.
//
// Portable code without system headers, so it is tested on every build. Pure; callable from
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::platform::win32 {

// \\.\pipe\quorvel-browser-<SID>-<profile>, e.g. for "S-1-5-21-1-2-3-1001" and "default"
// \\.\pipe\quorvel-browser-S-1-5-21-1-2-3-1001-default.
[[nodiscard]] std::string bridge_pipe_path(std::string_view user_sid, std::string_view profile);

}  // namespace quorvel::platform::win32
