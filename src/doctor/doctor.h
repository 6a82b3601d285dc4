// The doctor command: the local registration state, as text or (with --json) as JSON.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace quorvel::doctor {

// `args` follow the command word; any "--json" among them picks the JSON form, everything
// else is ignored. Returns 0 when some browser is ready, 1 otherwise.
[[nodiscard]] int run_doctor(std::span<const std::string> args);

// When no browser will start the host and a browser policy is why: what the policy does and
// what to ask an administrator for, as one step. nullopt otherwise.
[[nodiscard]] std::optional<std::string> policy_next_step();

}  // namespace quorvel::doctor
