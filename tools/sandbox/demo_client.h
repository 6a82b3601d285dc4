// A scripted agent for scripts/demo: starts "quorvel-companion mcp" as an agent's host would
// and works through the example space, printing every request and answer for a person who
// has never seen the program. Two steps: "agent" (read, find, suggest) and "after" (what
// the agent sees once the user has decided in the sandbox).
#pragma once

#include <string>
#include <string_view>

namespace quorvel::sandbox {

[[nodiscard]] int run_demo_client(const std::string& companion, std::string_view step,
                                  const std::string& reference);

}  // namespace quorvel::sandbox
