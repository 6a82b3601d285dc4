// Random identifiers: 16 characters from 0-9, A-Z, a-z. Used for the MCP instance ID, every
// bridge request ID and generated operation IDs. Safe on any thread (no shared state).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace quorvel::ids {

inline constexpr std::size_t kIdentifierLength = 16;
__extension__ typedef unsigned __int128 Uint128;
using RandomBlock = std::array<std::uint8_t, 32>;

// 32 bytes from the system's generator, or from the clock and the process ID when the
// generator is not available. Never fails.
[[nodiscard]] RandomBlock fill_random_block();

// The fallback block for a time in nanoseconds since 1970 and a process ID.
[[nodiscard]] RandomBlock clock_block(Uint128 nanos_since_epoch, std::uint32_t pid);

[[nodiscard]] std::string make_identifier();
// The same from an injected byte source, for tests.
[[nodiscard]] std::string make_identifier(const std::function<RandomBlock()>& fill);

}  // namespace quorvel::ids
