// The doctor command: the local registration state, as text or (with --json) as JSON.
#pragma once

#include <span>
#include <string>

namespace quorvel::doctor {

// `args` follow the command word; any "--json" among them picks the JSON form, everything
// else is ignored. Returns 0 when some browser is ready, 1 otherwise.
[[nodiscard]] int run_doctor(std::span<const std::string> args);

}  // namespace quorvel::doctor
