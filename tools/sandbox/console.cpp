/*
 * Turns one typed line into an action on the Space and the text to print for it. split_words cuts
 * the line, run_command picks a handler by the first word, and handlers that need documents work
 * inside a with_space call, where the pointers they look up are also used up. Failures come back
 * as ordinary reply text without a log line. Decisions, edits and comments that succeed also fill
 * the log, and quit alone sets the flag that asks the caller to stop.
 */
#include "console.h"

#include <charconv>

#include "mcp/tools/arguments.h"

namespace quorvel::sandbox {
namespace {

// Keeps text on one line of output or log by writing a line feed as \n. This is for display only:
// split_words does not turn \n back into a line feed.
std::string shown(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out + "\"";
}

// Adds an "s" for every count but 1, so 0 gives "0 comments"; it suits only words with a regular
// plural.
std::string plural(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

// Scans the suggestions of the whole space, since they are not stored per document; each
// comparison adds 0 or 1.
std::size_t pending_count(const Space& space, const Document& document) {
  std::size_t count = 0;
  for (const Suggestion& s : space.suggestions())
    count += s.doc_id == document.id && s.status == "pending";
  return count;
}

// Gives, for example, #3 pending  Handbook/Onboarding.md  10..19  "two weeks" -> "ten working
// days"  (by agent, answers c1: reason). The document is dereferenced without a test, so the
// suggestion's doc_id must still name one in this Space.
std::string suggestion_line(const Space& space, const Suggestion& s) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely on "literal" + std::string&&.
  std::string line = "#";
  line += std::to_string(s.id);
  line += " " + s.status + "  " + space.path_of(*space.document(s.doc_id)) + "  ";
  line += std::to_string(s.range.from) + ".." + std::to_string(s.range.to) + "  ";
  line += shown(s.expected) + " -> " + shown(s.replacement) + "  (by " + s.author;
  if (s.comment_id) line += ", answers " + *s.comment_id;
  if (!s.explanation.empty()) line += ": " + s.explanation;
  return line + ")\n";
}

std::string id_list(const std::vector<std::uint64_t>& ids) {
  std::string out;
  for (const std::uint64_t id : ids) {
    // The separator depends on whether anything was written before: 2 and 5 give "#2, #5".
    out += out.empty() ? "#" : ", #";
    out += std::to_string(id);
  }
  return out;
}

// Reads "7" and "#7" alike. The whole word has to be digits that fit 64 bits, so "7x", "-7", an
// empty word and a number that overflows all give nullopt.
std::optional<std::uint64_t> number(std::string_view word) {
  if (word.starts_with('#')) word.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// The reply to a change the user made, and its log line; both name the suggestions it left
// conflicted.
ConsoleReply change_reply(std::string output, std::string log, const Change& change) {
  // The output is still one sentence with its full stop here and gets another sentence; the log
  // has no full stop yet and gets a clause. Only the output receives a line feed.
  if (!change.conflicted.empty()) {
    const std::string ids = id_list(change.conflicted);
    output += " No longer applicable, now conflicted: " + ids + ".";
    log += "; now conflicted: " + ids;
  }
  return {output + "\n", log};
}

std::string show(const Space& space, const Document& document) {
  std::string out = "== " + space.path_of(document) + "  (" + mcp::encode_reference(document.id) +
                    ", version " + std::to_string(document.version) + ") ==\n" + document.content;
  // Without this, the comments heading would be glued to the last line of a document that has no
  // final line feed.
  if (!document.content.ends_with('\n')) out += '\n';
  out += "== " + plural(document.comments.size(), "comment") + " ==\n";
  for (const Comment& c : document.comments) {
    out += c.id + " " + c.status + (c.stale ? " (stale)" : "") +
           (c.quote.empty() ? std::string() : " on " + shown(c.quote)) + ": " + c.body + "\n";
  }
  out += "== " + plural(pending_count(space, document), "pending suggestion") + " ==\n";
  for (const Suggestion& s : space.suggestions()) {
    if (s.doc_id == document.id && s.status == "pending") out += suggestion_line(space, s);
  }
  return out;
}

// "accept N" and "reject N".
ConsoleReply decide(Extension& extension, const std::vector<std::string>& words) {
  const bool accepting = words[0] == "accept";
  // A wrong number of words and an unreadable number both end in nullopt, and so in the same usage
  // reply.
  const auto id = words.size() == 2 ? number(words[1]) : std::nullopt;
  if (!id) return {"Usage: " + words[0] + " N (the number shown by list)\n"};
  return extension.with_space([&](Space& space) -> ConsoleReply {
    // Both calls give the same kind of result, so the error reply, the path and the conflicted
    // list are handled once for accept and reject.
    const auto change = accepting ? space.accept(*id) : space.reject(*id);
    if (!change)
      return {"Cannot " + words[0] + " suggestion " + std::to_string(*id) + ": " +
              change.error().message + "\n"};
    const std::string path = space.path_of(*space.document(change->doc_id));
    std::string said = accepting ? "Accepted" : "Rejected";
    std::string output = said + " suggestion " + std::to_string(*id) + " on " + path;
    std::string log = "user " + (accepting ? std::string("accepted") : std::string("rejected")) +
                      " suggestion " + std::to_string(*id) + " on " + path;
    if (accepting) {
      const std::string versions = " (version " + std::to_string(change->old_version) + " -> " +
                                   std::to_string(change->new_version) + ")";
      output += versions;
      log += versions;
    }
    output += ".";
    return change_reply(std::move(output), std::move(log), *change);
  });
}

// Handles "comment" and "edit" together because both take a document and two texts: with the
// command itself that is exactly four words, so a text with blanks has to be quoted.
ConsoleReply change_text(Extension& extension, const std::vector<std::string>& words) {
  const bool commenting = words[0] == "comment";
  if (words.size() != 4) {
    return {commenting ? "Usage: comment DOC \"QUOTE\" \"TEXT\" (an empty QUOTE comments on the "
                         "whole document)\n"
                       : "Usage: edit DOC \"OLD\" \"NEW\"\n"};
  }
  return extension.with_space([&](Space& space) -> ConsoleReply {
    const Document* found = space.find_document(words[1]);
    if (found == nullptr) return {"No document " + shown(words[1]) + ". Try docs.\n"};
    // The path is copied before the change, so the replies below need nothing from `found` once
    // the Space has been modified.
    const std::string path = space.path_of(*found);
    if (commenting) {
      const auto added = space.add_comment(found->id, words[2], words[3]);
      if (!added) return {"Cannot comment: " + added.error().message + "\n"};
      return {"Added comment " + (*added)->id + " to " + path + ".\n",
              "user commented " + (*added)->id + " on " + path + ": " + shown(words[3])};
    }
    const auto change = space.edit(found->id, words[2], words[3]);
    if (!change) return {"Cannot edit: " + change.error().message + "\n"};
    std::string output = "Edited " + path + " (version " + std::to_string(change->old_version) +
                         " -> " + std::to_string(change->new_version) + ").";
    std::string log = "user edited " + path + " (version " + std::to_string(change->old_version) +
                      " -> " + std::to_string(change->new_version) + ")";
    return change_reply(std::move(output), std::move(log), *change);
  });
}

ConsoleReply list(Extension& extension, const std::vector<std::string>& words) {
  if (words.size() > 2) return {"Usage: list [DOC]\n"};
  return extension.with_space([&](Space& space) -> ConsoleReply {
    // Null means no filter. A named document that is not found is answered with an error rather
    // than treated as null, which would list every document's suggestions.
    const Document* only = nullptr;
    if (words.size() == 2) {
      only = space.find_document(words[1]);
      if (only == nullptr) return {"No document " + shown(words[1]) + ". Try docs.\n"};
    }
    std::string out;
    for (const Suggestion& s : space.suggestions()) {
      if (s.status == "pending" && (only == nullptr || s.doc_id == only->id))
        out += suggestion_line(space, s);
    }
    return {out.empty() ? "No pending suggestions.\n" : out};
  });
}

ConsoleReply agents(Extension& extension) {
  std::string out;
  for (const auto& [id, seen] : extension.instances()) {
    out += "MCP server " + id + " (companion " + seen.companion_version + "), " +
           plural(seen.reports, "status report") + "\n";
  }
  return {out.empty() ? "No MCP server has reported yet.\n" : out};
}

}  // namespace

// A quote opens a quoted word only at a word's start; inside an unquoted word it is an ordinary
// character. The closing quote ends the word even without a blank after it, so "a"b gives the two
// words a and b. An empty pair of quotes gives an empty word, which comment needs for a
// whole-document comment.
std::expected<std::vector<std::string>, std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i == line.size()) return words;
    std::string word;
    if (line[i] == '"') {
      for (++i;; ++i) {
        if (i == line.size()) return std::unexpected("a quote is not closed");
        if (line[i] == '"') break;
        // A backslash is dropped only before a quote or another backslash; anywhere else, as in
        // "C:\dir", it stays in the word. The bounds test comes first because the backslash may be
        // the line's last character.
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
          ++i;
        word += line[i];
      }
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        word += line[i++];
    }
    words.push_back(std::move(word));
  }
}

// Escapes exactly the two characters that split_words unescapes, so a"b becomes "a\"b" and comes
// back as a"b. Other characters, line feeds included, pass through unchanged.
std::string quote_word(std::string_view word) {
  std::string out = "\"";
  for (const char c : word) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string document_listing(const Space& space) {
  std::string out;
  for (const Document& d : space.documents()) {
    out += "  " + mcp::encode_reference(d.id) + "  " + space.path_of(d) + "  (version " +
           std::to_string(d.version) + ", " + plural(d.comments.size(), "comment") + ", " +
           std::to_string(pending_count(space, d)) + " pending)\n";
  }
  return out.empty() ? "  (no documents)\n" : out;
}

ConsoleReply run_command(Extension& extension, std::string_view line) {
  const auto words = split_words(line);
  if (!words) return {"Cannot read that: " + words.error() + ".\n"};
  // A blank line gives an empty reply, with nothing to print or log. From here on the first word
  // exists.
  if (words->empty()) return {};
  const std::string& command = words->front();
  if (command == "accept" || command == "reject") return decide(extension, *words);
  if (command == "comment" || command == "edit") return change_text(extension, *words);
  if (command == "list") return list(extension, *words);
  if (command == "agents") return agents(extension);
  if (command == "help") return {std::string(kHelpLine) + "\n"};
  // Further words after quit are ignored, as they are after docs, agents and help.
  if (command == "quit") return {"Stopping.\n", std::nullopt, true};
  if (command == "docs") {
    return {extension.with_space([](Space& space) { return document_listing(space); })};
  }
  // Has to come before the next branch, which reads the second word without testing that it is
  // there.
  if (command == "show" && words->size() != 2) return {"Usage: show DOC\n"};
  if (command == "show") {
    return extension.with_space([&](Space& space) -> ConsoleReply {
      const Document* found = space.find_document((*words)[1]);
      if (found == nullptr) return {"No document " + shown((*words)[1]) + ". Try docs.\n"};
      return {show(space, *found)};
    });
  }
  return {"Unknown command " + shown(line) + ".\n" + std::string(kHelpLine) + "\n"};
}

}  // namespace quorvel::sandbox
