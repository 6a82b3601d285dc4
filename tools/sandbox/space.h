// The document space that the sandbox serves in the extension's place: folders, Markdown
// documents with their comments and suggestions, and the instruction texts. Offsets are
// UTF-16 code units of a document's content, as the extension counts them.
//
// Suggestions are checked the way an editor checks them: against the current version, the
// exact text under their range and the other pending suggestions. Accepting one splices its
// replacement into the content, raises the version and carries the other pending
// suggestions and the comment anchors through the change; what no longer applies becomes
// "conflicted" (a suggestion) or stale (a comment).
//
// Threading: none of its own; the owner serialises every call.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "utf16.h"
#include "wire/errors.h"

namespace quorvel::sandbox {

struct Failure {
  wire::ErrorCode code;
  std::string message;
};
template <class T>
using Outcome = std::expected<T, Failure>;

struct Folder {
  std::string id;
  std::string name;
  std::optional<std::string> parent_id;
};

struct Comment {
  std::string id;
  std::string quote;
  std::string body;
  std::optional<Range> anchor;     // none for a comment on the whole document
  std::string status = "pending";  // then "processed" by a suggestion, "resolved" on accept
  bool stale = false;
  Json resolved;  // null until a suggestion that answers it is accepted
};

struct Suggestion {
  std::uint64_t id = 0;
  std::string doc_id;
  std::string status = "pending";  // "accepted", "rejected", "conflicted"
  std::uint64_t base_version = 0;
  Range range;  // in the current content while pending
  std::string expected;
  std::string replacement;
  std::string operation_id;
  std::string author;
  std::string explanation;
  std::optional<std::string> comment_id;
};

struct Document {
  std::string id;
  std::string name;  // the file name in its folder, "Onboarding.md"
  std::string title;
  std::optional<std::string> parent_id;
  std::string content;
  std::uint64_t version = 1;
  std::string instructions;
  std::vector<Comment> comments;
};

// One replacement of a proposal, as the agent sent it.
struct Proposal {
  Range range;
  std::string expected;
  std::string replacement;
  std::string operation_id;
  std::string author;
  std::string explanation;
};

struct ProposalRequest {
  std::string doc_id;
  std::uint64_t base_version = 0;
  std::vector<Proposal> items;
  std::optional<std::string> comment_id;
};

// What a decision or an edit did to a document.
struct Change {
  std::string doc_id;
  std::uint64_t old_version = 0;
  std::uint64_t new_version = 0;
  std::vector<std::uint64_t> conflicted;  // pending suggestions that no longer apply
};

class Space {
 public:
  // Building, by the loader and by tests.
  const Folder& add_folder(std::string name, std::optional<std::string> parent_id);
  Document& add_document(std::string name, std::optional<std::string> parent_id,
                         std::string content);
  // A pending comment on the first occurrence of `quote` (the whole document when empty).
  Outcome<const Comment*> add_comment(std::string_view doc_id, std::string quote, std::string body);
  void set_global_instructions(std::string text) { global_instructions_ = std::move(text); }

  [[nodiscard]] const Document* document(std::string_view id) const;
  [[nodiscard]] Document* document(std::string_view id);
  // By ID, by "space:" reference or by path ("Handbook/Onboarding.md").
  [[nodiscard]] const Document* find_document(std::string_view name) const;
  [[nodiscard]] const Suggestion* suggestion(std::uint64_t id) const;
  [[nodiscard]] std::string path_of(const Document& document) const;
  [[nodiscard]] const std::deque<Document>& documents() const { return documents_; }
  [[nodiscard]] const std::deque<Folder>& folders() const { return folders_; }
  [[nodiscard]] const std::deque<Suggestion>& suggestions() const { return suggestions_; }
  [[nodiscard]] std::uint64_t tree_revision() const { return tree_revision_; }
  [[nodiscard]] const std::string& global_instructions() const { return global_instructions_; }

  // The extension's reads, in the shapes the tools rely on.
  [[nodiscard]] Json review_document(std::string_view id) const;  // null when missing
  [[nodiscard]] Json tree_snapshot() const;
  // null when the document is missing; `status` is "all" or one status.
  [[nodiscard]] Json suggestion_list(std::string_view doc_id, std::string_view status) const;
  [[nodiscard]] Json suggestion_json(const Suggestion& suggestion) const;

  // The extension's writes.
  Outcome<Json> create_document(std::string content, const std::optional<std::string>& parent_id,
                                std::optional<std::uint64_t> base_tree_revision);
  // All items are checked before any is stored: either every one becomes a pending
  // suggestion or none does.
  Outcome<std::vector<std::uint64_t>> propose(const ProposalRequest& request);

  // The user's side.
  Outcome<Change> accept(std::uint64_t suggestion_id);
  Outcome<Change> reject(std::uint64_t suggestion_id);
  // Replaces the first occurrence of `old_text`, as the user typing in the editor would.
  Outcome<Change> edit(std::string_view doc_id, std::string_view old_text, std::string new_text);

 private:
  std::string unique_name(const std::optional<std::string>& parent_id, std::string_view stem) const;
  Outcome<void> check_proposal(const Document& document, const Proposal& item,
                               std::string_view label) const;
  // Splices the text in, raises the version and carries everything anchored through.
  Change apply(Document& document, Range range, std::string_view replacement,
               std::uint64_t except_suggestion);
  Comment* comment(Document& document, std::string_view id);
  // The suggestion a decision is about, while it is still pending.
  Outcome<Suggestion*> pending_suggestion(std::uint64_t id);

  std::deque<Folder> folders_;
  std::deque<Document> documents_;
  std::deque<Suggestion> suggestions_;  // suggestion N is at index N - 1
  std::string global_instructions_;
  std::uint64_t tree_revision_ = 1;
  std::uint64_t next_comment_ = 1;
};

}  // namespace quorvel::sandbox
