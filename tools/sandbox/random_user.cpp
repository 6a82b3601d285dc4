#include "random_user.h"

#include <array>
#include <string_view>
#include <vector>

#include "console.h"
#include "text/utf8.h"

namespace quorvel::sandbox {
namespace {

constexpr std::size_t kMostCharacters = 12;  // of the text that one edit replaces

// What the user types in place of a piece: words of several scripts, astral characters among
// them (their UTF-16 length is 2), and nothing at all (a deletion).
constexpr std::array<std::string_view, 10> kTyped = {
    "", "and", "déjà vu", "мир", "שָׁלוֹם", "数据", "🙂👍", "𐐷x", "ਸਤਿ", "\"q\\",
};

std::size_t below(std::mt19937_64& random, std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
}

bool continuation(char c) {
  return text::is_utf8_continuation(static_cast<unsigned char>(c));
}

// A few whole characters of one line, starting at a random place; empty when the place is at
// a line end.
std::string piece_of(std::string_view content, std::mt19937_64& random) {
  std::size_t at = below(random, content.size());
  while (at > 0 && continuation(content[at])) --at;
  std::size_t end = at;
  for (std::size_t n = 1 + below(random, kMostCharacters); n > 0 && end < content.size(); --n) {
    if (content[end] == '\n' || content[end] == '\r') break;
    ++end;
    while (end < content.size() && continuation(content[end])) ++end;
  }
  return std::string(content.substr(at, end - at));
}

}  // namespace

std::optional<std::string> random_user_command(const Space& space, std::mt19937_64& random) {
  if (space.documents().empty()) return std::nullopt;
  std::vector<std::uint64_t> pending;
  for (const Suggestion& s : space.suggestions()) {
    if (s.status == "pending") pending.push_back(s.id);
  }
  // Mostly decisions while there are suggestions to decide; otherwise typing.
  const std::size_t roll = below(random, 100);
  if (!pending.empty() && roll < 70) {
    std::string decision = roll < 40 ? "accept " : "reject ";
    decision += std::to_string(pending[below(random, pending.size())]);
    return decision;
  }
  const Document& document = space.documents()[below(random, space.documents().size())];
  std::string piece;
  for (int tries = 0; piece.empty() && tries < 8 && !document.content.empty(); ++tries) {
    piece = piece_of(document.content, random);
  }
  if (roll % 4 == 0) {
    // An empty quote comments on the whole document.
    return "comment " + document.id + " " + quote_word(piece) + " " +
           quote_word("Look at this again.");
  }
  if (piece.empty()) return "comment " + document.id + " \"\" " + quote_word("Anything to add?");
  return "edit " + document.id + " " + quote_word(piece) + " " +
         quote_word(kTyped[below(random, kTyped.size())]);
}

}  // namespace quorvel::sandbox
