// The build's version and the bridge protocol range it speaks: the usage text, the MCP
// server's "serverInfo", the handshake, the heartbeat and the doctor all read them here. A
// leaf that any file may include; the version is filled in by CMake in one translation unit,
// so changing it rebuilds only that one.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel {

extern const std::string_view kVersion;

inline constexpr std::uint32_t kBridgeProtocolMin = 1;
inline constexpr std::uint32_t kBridgeProtocolMax = 1;

}  // namespace quorvel
