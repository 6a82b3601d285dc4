// The bridge profile: the name that gives each browser profile its own host and endpoint.
// The host, the MCP server and the doctor compute it from the same environment variable.
#pragma once

#include <optional>
#include <string>

namespace quorvel::bridge {

inline constexpr char kProfileVariable[] = "QUORVEL_BROWSER_PROFILE";
inline constexpr char kDefaultProfile[] = "default";

// From the variable's raw value: "default" when unset, empty or not Unicode; otherwise every
// character other than an ASCII letter, digit, "-" or "_" becomes one "_".
[[nodiscard]] std::string bridge_profile_from(const std::optional<std::string>& raw);

// From the process environment.
[[nodiscard]] std::string bridge_profile();

// USERPROFILE, else HOME; a variable that is set counts even when empty.
[[nodiscard]] std::optional<std::string> home_directory();

}  // namespace quorvel::bridge
