// Suggestions: the checks an editor makes before it takes one, and what the user's
// decisions do to the document.
#include <algorithm>

#include "space.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace quorvel::sandbox {
namespace {

using wire::ErrorCode;

std::unexpected<Failure> fail(ErrorCode code, std::string message) {
  return std::unexpected(Failure{code, std::move(message)});
}

std::string span(Range range) {
  return std::to_string(range.from) + ".." + std::to_string(range.to);
}

// A quoted excerpt for messages: enough to see the difference, never the whole document.
std::string excerpt(std::string_view text) {
  constexpr std::size_t kLimit = 60;
  const std::size_t cut = text::utf8_cut(text, kLimit);
  // Appended, not added up: GCC 12 at -O3 warns falsely on "literal" + std::string&&.
  std::string out = "\"";
  out.append(text.substr(0, cut));
  out += cut < text.size() ? "...\"" : "\"";
  return out;
}

// Two insertions at one point overlap too: nothing would tell which goes first.
bool overlaps(Range a, Range b) {
  if (a.from == a.to && b.from == b.to) return a.from == b.from;
  return a.from < b.to && b.from < a.to;
}

}  // namespace

Outcome<void> Space::check_proposal(const Document& document, const Proposal& item,
                                    std::string_view label) const {
  if (item.range.from > item.range.to) {
    return fail(ErrorCode::kInvalidRange, std::string(label) + "Invalid UTF-16 range " +
                                              span(item.range) + ": from is after to");
  }
  const auto current = text_at(document.content, item.range);
  if (!current) {
    return fail(ErrorCode::kAnchorStale,
                std::string(label) + "The range " + span(item.range) +
                    " is not a range of the document (its content is " +
                    std::to_string(text::utf16_length(document.content)) +
                    " UTF-16 code units long, and a range may not split a surrogate pair)");
  }
  if (*current != item.expected) {
    return fail(ErrorCode::kAnchorStale, std::string(label) + "The text at " + span(item.range) +
                                             " is " + excerpt(*current) + ", not the expected " +
                                             excerpt(item.expected));
  }
  for (const Suggestion& other : suggestions_) {
    if (other.doc_id == document.id && other.status == "pending" &&
        overlaps(other.range, item.range)) {
      return fail(ErrorCode::kOverlappingSuggestion,
                  std::string(label) + "The range " + span(item.range) +
                      " overlaps pending suggestion " + std::to_string(other.id) + " at " +
                      span(other.range));
    }
  }
  return {};
}

Outcome<std::vector<std::uint64_t>> Space::propose(const ProposalRequest& request) {
  Document* target = document(request.doc_id);
  if (target == nullptr) return fail(ErrorCode::kDocumentNotFound, "Document not found");
  if (request.base_version != target->version) {
    return fail(ErrorCode::kVersionConflict, "Document changed; read it again (it is at version " +
                                                 std::to_string(target->version) + ", not " +
                                                 std::to_string(request.base_version) + ")");
  }
  Comment* answered = nullptr;
  if (request.comment_id) {
    answered = comment(*target, *request.comment_id);
    if (answered == nullptr) {
      return fail(ErrorCode::kCommentNotFound,
                  "Comment not found: " + excerpt(*request.comment_id));
    }
    if (answered->status != "pending") {
      return fail(ErrorCode::kCommentAlreadyProcessed,
                  "Comment " + answered->id + " is already " + answered->status +
                      "; answer it with one batch of suggestions");
    }
  }
  const bool batch = request.items.size() > 1;
  for (std::size_t i = 0; i < request.items.size(); ++i) {
    const std::string label = batch ? "Suggestion " + std::to_string(i + 1) + ": " : "";
    if (auto checked = check_proposal(*target, request.items[i], label); !checked) {
      return std::unexpected(checked.error());
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (overlaps(request.items[j].range, request.items[i].range)) {
        return fail(ErrorCode::kOverlappingSuggestion, "Suggestions " + std::to_string(j + 1) +
                                                           " and " + std::to_string(i + 1) +
                                                           " of the batch overlap");
      }
    }
  }
  std::vector<std::uint64_t> stored;
  for (const Proposal& item : request.items) {
    Suggestion& s = suggestions_.emplace_back();
    s.id = suggestions_.size();
    s.doc_id = target->id;
    s.base_version = request.base_version;
    s.range = item.range;
    s.expected = item.expected;
    s.replacement = item.replacement;
    s.operation_id = item.operation_id;
    s.author = item.author.empty() ? "agent" : item.author;
    s.explanation = item.explanation;
    s.comment_id = request.comment_id;
    stored.push_back(s.id);
  }
  if (answered != nullptr) answered->status = "processed";
  return stored;
}

Outcome<Suggestion*> Space::pending_suggestion(std::uint64_t id) {
  if (suggestion(id) == nullptr)
    return fail(ErrorCode::kSuggestionNotFound, "Suggestion not found");
  Suggestion& chosen = suggestions_[id - 1];
  if (chosen.status != "pending") {
    return fail(ErrorCode::kDecisionConflict,
                "Suggestion " + std::to_string(chosen.id) + " is " + chosen.status);
  }
  return &chosen;
}

Outcome<Change> Space::accept(std::uint64_t suggestion_id) {
  const auto pending = pending_suggestion(suggestion_id);
  if (!pending) return std::unexpected(pending.error());
  Suggestion& chosen = **pending;
  Document& target = *document(chosen.doc_id);
  chosen.status = "accepted";
  Change change = apply(target, chosen.range, chosen.replacement, chosen.id);
  if (chosen.comment_id) {
    if (Comment* answered = comment(target, *chosen.comment_id)) {
      answered->status = "resolved";
      answered->resolved = Json{{"by", "user"}, {"suggestionId", chosen.id}};
    }
  }
  return change;
}

Outcome<Change> Space::reject(std::uint64_t suggestion_id) {
  const auto pending = pending_suggestion(suggestion_id);
  if (!pending) return std::unexpected(pending.error());
  Suggestion& chosen = **pending;
  chosen.status = "rejected";
  const Document& target = *document(chosen.doc_id);
  return Change{target.id, target.version, target.version, {}};
}

Outcome<Change> Space::edit(std::string_view doc_id, std::string_view old_text,
                            std::string new_text) {
  Document* target = document(doc_id);
  if (target == nullptr) return fail(ErrorCode::kDocumentNotFound, "Document not found");
  if (old_text.empty()) return fail(ErrorCode::kInvalidInput, "Say which text to replace");
  const auto range = find_units(target->content, old_text);
  if (!range)
    return fail(ErrorCode::kAnchorStale,
                "The text " + excerpt(old_text) + " is not in the document");
  return apply(*target, *range, new_text, 0);
}

Change Space::apply(Document& document, Range range, std::string_view replacement,
                    std::uint64_t except_suggestion) {
  Change change{document.id, document.version, document.version + 1, {}};
  const std::size_t begin = *text::utf16_byte_offset(document.content, range.from);
  const std::size_t end = begin + text_at(document.content, range)->size();
  document.content.replace(begin, end - begin, replacement);
  document.version = change.new_version;
  const std::uint64_t units = text::utf16_length(replacement);

  for (Suggestion& s : suggestions_) {
    if (s.doc_id != document.id || s.status != "pending" || s.id == except_suggestion) continue;
    const auto moved = map_through(s.range, range, units);
    if (moved && text_at(document.content, *moved) == std::optional<std::string_view>(s.expected)) {
      s.range = *moved;
    } else {
      s.status = "conflicted";
      change.conflicted.push_back(s.id);
    }
  }
  for (Comment& c : document.comments) {
    if (!c.anchor) continue;
    if (const auto moved = map_through(*c.anchor, range, units)) {
      c.anchor = *moved;
    } else {
      // The anchor grows over whatever replaced the text it was on.
      c.anchor = Range{std::min(c.anchor->from, range.from),
                       std::max(c.anchor->to, range.to) - (range.to - range.from) + units};
    }
    if (text_at(document.content, *c.anchor) != std::optional<std::string_view>(c.quote))
      c.stale = true;
  }
  return change;
}

}  // namespace quorvel::sandbox
