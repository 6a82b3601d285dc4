// The sandbox's random user: now and then accepts or rejects a pending suggestion, edits a
// short piece of a document or comments on one, as the person at the browser would, so that
// a long run (scripts/soak) meets a user who keeps deciding and typing under the agents.
// Every action is a console command (console.h), carried out and logged as the console
// does (the sandbox's loop), so a driver reads the user's decisions from the same log lines
// a person would see.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "space.h"

namespace quorvel::sandbox {

struct RandomUserOptions {
  std::uint64_t seed = 0;
  std::chrono::milliseconds pace{500};  // the mean pause between two actions
};

// The next command of a user who picks at random from what the space offers: "accept N" or
// "reject N" for a pending suggestion, "edit ID "OLD" "NEW"" over a few characters of one
// line, or "comment ID "QUOTE" "TEXT"". nullopt when the space has no document.
[[nodiscard]] std::optional<std::string> random_user_command(const Space& space,
                                                             std::mt19937_64& random);

}  // namespace quorvel::sandbox
