#include "text/lossy.h"

#include <cstdint>

#include "text/utf8.h"

namespace quorvel::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// How many bytes at `pos` form a well-formed sequence (its length) or, when they do not, the
// maximal prefix of one that could have been (at least 1), as a negative number.
int classify(std::string_view raw, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(raw[i]); };
  const std::uint8_t lead = byte(pos);
  const Utf8Lead rule = utf8_lead(lead);
  if (rule.length == 0) return -1;
  const int length = static_cast<int>(rule.length);
  int taken = 1;
  for (; taken < length; ++taken) {
    const std::size_t i = pos + static_cast<std::size_t>(taken);
    if (i >= raw.size()) return -taken;
    const std::uint8_t b = byte(i);
    const bool ok = taken == 1 ? (b >= rule.low && b <= rule.high) : is_utf8_continuation(b);
    if (!ok) return -taken;
  }
  return length;
}

// ED A0..BF 80..BF: a surrogate, which is how WTF-8 carries an unpaired one.
bool is_encoded_surrogate(std::string_view raw, std::size_t pos) {
  return raw.size() - pos >= 3 && static_cast<std::uint8_t>(raw[pos]) == 0xED &&
         static_cast<std::uint8_t>(raw[pos + 1]) >= 0xA0 &&
         static_cast<std::uint8_t>(raw[pos + 1]) <= 0xBF &&
         is_utf8_continuation(static_cast<std::uint8_t>(raw[pos + 2]));
}

}  // namespace

std::string to_text_lossy(std::string_view raw) {
  if (is_valid_utf8(raw)) return std::string(raw);
  std::string out;
  out.reserve(raw.size() + 8);
  for (std::size_t pos = 0; pos < raw.size();) {
    if (is_encoded_surrogate(raw, pos)) {
      out += kReplacement;
      pos += 3;
      continue;
    }
    const int n = classify(raw, pos);
    if (n > 0) {
      out.append(raw.substr(pos, static_cast<std::size_t>(n)));
      pos += static_cast<std::size_t>(n);
    } else {
      out += kReplacement;
      pos += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

}  // namespace quorvel::text
