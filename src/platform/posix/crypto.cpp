#include <openssl/evp.h>

#include "platform/platform.h"

namespace quorvel::platform {

Sha256Digest sha256(std::span<const std::uint8_t> data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  // EVP_Digest with the built-in SHA-256 cannot fail short of memory exhaustion.
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

}  // namespace quorvel::platform
