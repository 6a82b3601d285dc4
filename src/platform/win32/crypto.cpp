#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/platform.h"

namespace quorvel::platform {
namespace {

bool succeeded(NTSTATUS status) {
  return status >= 0;
}

// Opened once and never closed: CNG algorithm handles may be shared by threads, and the
// process ends without needing it released.
BCRYPT_ALG_HANDLE sha256_algorithm() {
  static const BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!succeeded(::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      return BCRYPT_ALG_HANDLE{nullptr};
    }
    return opened;
  }();
  return handle;
}

constexpr std::size_t kMaxChunk = std::numeric_limits<ULONG>::max();

}  // namespace

bool system_random(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const std::size_t chunk = std::min(out.size(), kMaxChunk);
    if (!succeeded(::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(chunk),
                                     BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    out = out.subspan(chunk);
  }
  return true;
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
  Sha256Digest digest{};
  const BCRYPT_ALG_HANDLE algorithm = sha256_algorithm();
  // SHA-256 is part of every Windows this program supports; without it there is no safe
  // value to return, and the signature leaves no room for an error.
  if (algorithm == nullptr) std::abort();
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!succeeded(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) std::abort();
  // The CNG input pointer is not const-qualified, but hashing only reads it.
  auto* input = const_cast<std::uint8_t*>(data.data());
  bool ok = true;
  for (std::size_t left = data.size(); ok && left > 0;) {
    const std::size_t chunk = std::min(left, kMaxChunk);
    ok = succeeded(::BCryptHashData(hash, input, static_cast<ULONG>(chunk), 0));
    input += chunk;
    left -= chunk;
  }
  ok = ok && succeeded(::BCryptFinishHash(hash, digest.data(), digest.size(), 0));
  ::BCryptDestroyHash(hash);
  if (!ok) std::abort();
  return digest;
}

}  // namespace quorvel::platform
