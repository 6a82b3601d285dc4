// The user's side of the sandbox: one command per line on its standard input, as the person
// at the browser would review, decide, comment and type. Each command gives the text to
// print for the user and, for a decision or a change, one line for the log.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extension.h"

namespace quorvel::sandbox {

inline constexpr std::string_view kHelpLine =
    "Commands: list [DOC] | accept N | reject N | comment DOC \"QUOTE\" \"TEXT\" | "
    "edit DOC \"OLD\" \"NEW\" | show DOC | docs | agents | help | quit  "
    "(DOC: a space: reference, an ID or a path such as \"Handbook/Onboarding.md\")";

struct ConsoleReply {
  ConsoleReply() = default;
  ConsoleReply(std::string text, std::optional<std::string> log_text = std::nullopt,
               bool stop = false)
      : output(std::move(text)), log(std::move(log_text)), quit(stop) {}

  std::string output;              // for standard output, each line ending in a line feed
  std::optional<std::string> log;  // a decision or a change, for the log
  bool quit = false;
};

[[nodiscard]] ConsoleReply run_command(Extension& extension, std::string_view line);

// Words separated by blanks; "double quotes" hold blanks, \" and \\ inside them.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> split_words(
    std::string_view line);
// One word in double quotes, so that split_words gives it back whole; for commands that a
// program types (the random user).
[[nodiscard]] std::string quote_word(std::string_view word);

// One line per document: its reference, path, version, comments and pending suggestions.
[[nodiscard]] std::string document_listing(const Space& space);

}  // namespace quorvel::sandbox
