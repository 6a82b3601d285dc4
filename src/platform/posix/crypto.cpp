// SHA-256 through libcrypto's SHA256_* functions rather than EVP. EVP reaches the digest
// through the default provider, whose tables name every algorithm libcrypto has: in the static
// build that linked 3.7 MB more code and 19,000 pointers that every start of the program
// relocated, a hundred page faults and about half of the CPU time of a start (bench/README.md).
// These functions are the same SHA-256 code without a provider or a configuration, so the
// system's OpenSSL configuration is never read either (it could name modules to load, and in
// the static build loading one would bring a second C library into the process). OpenSSL 3
// deprecates them but keeps them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "platform/platform.h"

namespace quorvel::platform {

Sha256Digest sha256(std::span<const std::uint8_t> data) {
  Sha256Digest digest{};
  SHA256_CTX context;
  // They fail only on a null argument.
  SHA256_Init(&context);
  SHA256_Update(&context, data.data(), data.size());
  SHA256_Final(digest.data(), &context);
  return digest;
}

}  // namespace quorvel::platform
