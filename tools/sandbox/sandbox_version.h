// The sandbox extension's version, sent in its handshake as "extensionVersion".
#pragma once

namespace quorvel::sandbox {

inline constexpr char kSandboxVersion[] = "sandbox-" QUORVEL_VERSION;

}  // namespace quorvel::sandbox
