#include "ids/identifier.h"

#include <chrono>
#include <string_view>

#include "platform/platform.h"

namespace quorvel::ids {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Bytes from here up would make the low characters of the alphabet more likely.
constexpr std::uint8_t kRejectFrom = 4 * kAlphabet.size();

Uint128 nanos_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return nanos > 0 ? static_cast<Uint128>(nanos) : 0;
}

}  // namespace

RandomBlock clock_block(Uint128 nanos_since_epoch, std::uint32_t pid) {
  const Uint128 mixed = nanos_since_epoch ^ pid;
  std::array<std::uint8_t, 16> encoded{};
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    encoded[i] = static_cast<std::uint8_t>(mixed >> (8 * i));
  }
  RandomBlock block{};
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = static_cast<std::uint8_t>(encoded[i % encoded.size()] + i);
  }
  return block;
}

RandomBlock fill_random_block() {
  RandomBlock block{};
  if (platform::system_random(block)) return block;
  return clock_block(nanos_now(), platform::process_id());
}

std::string make_identifier(const std::function<RandomBlock()>& fill) {
  std::string id;
  id.reserve(kIdentifierLength);
  for (const std::uint8_t byte : fill()) {
    if (byte >= kRejectFrom) continue;
    id += kAlphabet[byte % kAlphabet.size()];
    if (id.size() == kIdentifierLength) return id;
  }
  // Too many rejected bytes (rare): take a fresh block without rejecting any.
  id.clear();
  const RandomBlock second = fill();
  for (std::size_t i = 0; i < kIdentifierLength; ++i) id += kAlphabet[second[i] % kAlphabet.size()];
  return id;
}

std::string make_identifier() {
  return make_identifier(fill_random_block);
}

}  // namespace quorvel::ids
