#include "text/hex.h"

namespace quorvel::text {

std::string hex_of_bytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) append_hex(out, byte, 2);
  return out;
}

}  // namespace quorvel::text
