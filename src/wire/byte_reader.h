// The one interface every stream reader of the program reads through: the MCP server's line
// loop, the Native Messaging frame reader and the bridge line reader. A callable rather than
// a class, because each source is one function already (standard input, a connection's read,
// a test's script) and a lambda adapts it without a class per source.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <span>

#include "platform/platform.h"

namespace quorvel::wire {

// Reads at most `buffer.size()` bytes into the buffer and returns how many; 0 at the end of
// the input. Blocks until at least one byte, the end or a failure.
using ByteReader = std::function<std::expected<std::size_t, platform::OsError>(std::span<char>)>;

// The process's standard input.
[[nodiscard]] ByteReader stdin_reader();

// The reading side of a connection, which must outlive the reader.
[[nodiscard]] ByteReader connection_reader(platform::Connection& connection);

}  // namespace quorvel::wire
