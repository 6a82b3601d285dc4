// The quoted form in which messages show a value taken from the command line, so that blanks,
// control characters and invisible characters can be seen: "a\tb", "\u{200b}".
#pragma once

#include <string>
#include <string_view>

namespace quorvel::text {

// `valid` is valid UTF-8. The result is the text between double quotes with \" \\ \t \r \n \0
// escaped, every other character that is not printable (`is_printable`) as \u{hex}, in lower
// case without leading zeros, and everything else as it is.
[[nodiscard]] std::string quoted(std::string_view valid);

// For text from a peer or a file shown on a terminal: `valid` (valid UTF-8) as it is, but for
// the characters that would act on the terminal or reorder what it shows, each written as
// \u{hex} as above: C0 controls (tab and line feed too), DEL, C1 controls, the bidirectional
// marks, embeddings, overrides and isolates, and the line and paragraph separators.
[[nodiscard]] std::string visible(std::string_view valid);

}  // namespace quorvel::text
