#include "text/utf16.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "text/utf8.h"

namespace quorvel::text {
namespace {

// Every character boundary of valid UTF-8, counted one character at a time (the reference
// for the word-at-a-time walks).
std::vector<Utf16Place> boundaries_of(std::string_view valid) {
  std::vector<Utf16Place> out{{0, 0}};
  for (std::size_t pos = 0; pos < valid.size();) {
    const char32_t c = decode_utf8(valid, pos);
    out.push_back({pos, out.back().unit + (c > 0xFFFF ? 2 : 1)});
  }
  return out;
}

// Long enough that the walks take whole words, with characters of every length, a pair at
// a word's edge and runs of ASCII between them.
const std::string kText = std::string("ab\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD") + "cdefghijkl" +
                          "\xF0\x9F\x98\x80" + "mnopqrstuvw\xC3\xA9\xC3\xA9" + "\xF0\x90\x90\x80z";

TEST(Utf16, LengthCountsPairsTwice) {
  EXPECT_EQ(utf16_length(""), 0U);
  EXPECT_EQ(utf16_length("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"), 5U);
  EXPECT_EQ(utf16_length(kText), boundaries_of(kText).back().unit);
}

TEST(Utf16, ByteOffsetsAreBoundariesOnly) {
  const std::vector<Utf16Place> boundaries = boundaries_of(kText);
  const std::uint64_t total = boundaries.back().unit;
  for (const Utf16Place from : {boundaries[0], boundaries[3], boundaries[9]}) {
    for (std::uint64_t unit = from.unit; unit <= total + 2; ++unit) {
      SCOPED_TRACE("from " + std::to_string(from.unit) + " to " + std::to_string(unit));
      std::optional<std::size_t> want;
      for (const Utf16Place& b : boundaries) {
        if (b.unit == unit) want = b.byte;
      }
      EXPECT_EQ(utf16_byte_offset(kText, unit, from), want);
    }
  }
}

TEST(Utf16, WalksStopOnTheNearestBoundaryPastTheDistance) {
  const std::vector<Utf16Place> boundaries = boundaries_of(kText);
  for (std::size_t i = 0; i < boundaries.size(); ++i) {
    for (std::uint64_t units = 0; units <= 12; ++units) {
      SCOPED_TRACE("boundary " + std::to_string(i) + ", " + std::to_string(units) + " units");
      Utf16Place forward = boundaries.back();
      for (const Utf16Place& b : boundaries) {
        if (b.unit >= boundaries[i].unit + units) {
          forward = b;
          break;
        }
      }
      Utf16Place backward = boundaries.front();
      for (const Utf16Place& b : boundaries) {
        if (b.unit + units <= boundaries[i].unit) backward = b;
      }
      const Utf16Place got_forward = utf16_forward(kText, boundaries[i], units);
      const Utf16Place got_backward = utf16_backward(kText, boundaries[i], units);
      EXPECT_EQ(got_forward.byte, forward.byte);
      EXPECT_EQ(got_forward.unit, forward.unit);
      EXPECT_EQ(got_backward.byte, backward.byte);
      EXPECT_EQ(got_backward.unit, backward.unit);
    }
  }
}

}  // namespace
}  // namespace quorvel::text
