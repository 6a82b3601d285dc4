// The bridge profile: the name that gives each browser profile its own host and endpoint.
// The host, the MCP server, the doctor and status compute it from the same environment
// variable, and find the endpoint under the same home directory.
//
// The endpoint's name itself is made from these two by platform::bridge_endpoint: what it is
// (a socket file, or a named pipe carrying the user's SID in a machine-wide namespace) is a
// fact of the system, and the layer below may not ask this one for anything. Its pure part,
// the pipe name, is platform/win32/pipe_name, unit-tested on every build.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::ids {

inline constexpr char kProfileVariable[] = "QUORVEL_BROWSER_PROFILE";
inline constexpr char kDefaultProfile[] = "default";

// From the variable's raw value: "default" when unset, empty or not Unicode; otherwise every
// character other than an ASCII letter, digit, "-" or "_" becomes one "_".
[[nodiscard]] std::string bridge_profile_from(const std::optional<std::string>& raw);

// From the process environment.
[[nodiscard]] std::string bridge_profile();

// Reads one environment variable: nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// USERPROFILE, else HOME; a variable that is set counts even when empty. The bridge directory
// and the Windows location rules both start from it.
[[nodiscard]] std::optional<std::string> home_directory_from(const EnvironmentLookup& get);

// The same from the process environment.
[[nodiscard]] std::optional<std::string> home_directory();

}  // namespace quorvel::ids
