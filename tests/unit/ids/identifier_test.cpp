#include "ids/identifier.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace quorvel::ids {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A byte source that hands out the given blocks in turn.
struct Blocks {
  std::vector<RandomBlock> blocks;
  std::size_t next = 0;
  RandomBlock operator()() { return blocks.at(next++); }
};

RandomBlock filled(std::uint8_t value) {
  RandomBlock block;
  block.fill(value);
  return block;
}

TEST(Identifier, TakesBytesBelowTheRejectionBound) {
  RandomBlock block{};
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  Blocks source{{block}};
  EXPECT_EQ(make_identifier(std::ref(source)), "07ELSZgnu18FMTah");
  EXPECT_EQ(source.next, 1u);
}

TEST(Identifier, SkipsBytesFrom248) {
  RandomBlock block = filled(1);
  for (std::size_t i = 0; i < 16; ++i) block[i] = static_cast<std::uint8_t>(248 + i % 8);
  block[16] = 61;
  block[31] = 62;
  Blocks source{{block}};
  EXPECT_EQ(make_identifier(std::ref(source)), "z" + std::string(14, '1') + "0");
}

TEST(Identifier, FallsBackToASecondBlockWithoutSkipping) {
  RandomBlock first = filled(0);
  for (std::size_t i = 0; i < 17; ++i) first[i * 31 % 32] = 250;  // 17 rejected bytes
  Blocks source{{first, filled(255)}};
  EXPECT_EQ(make_identifier(std::ref(source)), "7777777777777777");
  EXPECT_EQ(source.next, 2u);

  RandomBlock sixteen_rejected = filled(0);
  for (std::size_t i = 0; i < 16; ++i) sixteen_rejected[i] = 255;
  Blocks enough{{sixteen_rejected}};
  EXPECT_EQ(make_identifier(std::ref(enough)), "0000000000000000");
}

TEST(Identifier, SystemIdentifiersAreWellFormedAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = make_identifier();
    ASSERT_EQ(id.size(), kIdentifierLength);
    ASSERT_EQ(id.find_first_not_of(kAlphabet), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Identifier, ClockBlockEncodesTimeAndProcess) {
  // Little-endian time with the process ID mixed into its low 32 bits, each byte plus its
  // position.
  const Uint128 nanos = (static_cast<Uint128>(0x0102030405060708ULL) << 64) | 0x1112131415161718ULL;
  const RandomBlock block = clock_block(nanos, 0x000000FF);
  EXPECT_EQ(block[0], static_cast<std::uint8_t>(0x18 ^ 0xFF));
  EXPECT_EQ(block[1], 0x17 + 1);
  EXPECT_EQ(block[8], 0x08 + 8);
  EXPECT_EQ(block[15], 0x01 + 15);
  EXPECT_EQ(block[16], static_cast<std::uint8_t>((0x18 ^ 0xFF) + 16));
  EXPECT_EQ(block[31], 0x01 + 31);

  // Without a working generator, identifiers made at different instants still differ.
  const std::string a = make_identifier([] { return clock_block(1'700'000'000'000'000'000, 42); });
  const std::string b = make_identifier([] { return clock_block(1'700'000'000'000'000'001, 42); });
  EXPECT_NE(a, b);
  EXPECT_EQ(clock_block(0, 0)[31], 31);
}

}  // namespace
}  // namespace quorvel::ids
