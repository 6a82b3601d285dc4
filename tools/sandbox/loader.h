// Builds a Space from a folder on disk:
//
//   DIR/Some folder/Note.md                  a document "Note.md" in the folder "Some folder"
//   DIR/.quorvel/instructions.md             instructions for the whole space
//   DIR/<folder>/.quorvel/Note.instructions.md   instructions for Note.md of that folder
//   DIR/<folder>/.quorvel/Note.comments.json     its seed comments: [{"quote", "body"}, ...]
//
// Other files and hidden entries are left out. A file that cannot be read, is not UTF-8 or
// does not parse is reported through `warn` and skipped; loading never fails on one file.
// The disk is never written: the space lives in memory for the sandbox's run.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "space.h"

namespace quorvel::sandbox {

using Warn = std::function<void(const std::string& message)>;

// Fails only when `root` is not a readable folder.
[[nodiscard]] std::expected<Space, std::string> load_space(const std::filesystem::path& root,
                                                           const Warn& warn);

}  // namespace quorvel::sandbox
