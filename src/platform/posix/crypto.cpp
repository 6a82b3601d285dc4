#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "platform/platform.h"

namespace quorvel::platform {

Sha256Digest sha256(std::span<const std::uint8_t> data) {
  // The built-in SHA-256 is all this program uses, so the system's OpenSSL configuration is not
  // read: it could name providers or modules to load, and in the static build loading one would
  // bring a second, possibly different C library into the process.
  [[maybe_unused]] static const int configuration_skipped =
      OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  Sha256Digest digest{};
  unsigned int length = 0;
  // EVP_Digest with the built-in SHA-256 cannot fail short of memory exhaustion.
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

}  // namespace quorvel::platform
