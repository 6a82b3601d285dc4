// The doctor report: the local registration state, as text or JSON.
#pragma once

#include <span>
#include <string>

namespace quorvel::doctor {

// `args` follow the command word.
[[nodiscard]] int doctor_command(std::span<const std::string> args);

}  // namespace quorvel::doctor
