// Turning raw text from the system (paths, environment values: bytes on POSIX, WTF-8 on
// Windows) into Unicode text for reports and for the registry.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::text {

// `raw` with every part that is not valid UTF-8 replaced by U+FFFD: one for each unpaired
// surrogate in its three-byte WTF-8 form, and otherwise one for each maximal ill-formed
// subsequence (the Unicode Standard's recommended practice). Valid UTF-8 comes back unchanged.
[[nodiscard]] std::string to_text_lossy(std::string_view raw);

}  // namespace quorvel::text
