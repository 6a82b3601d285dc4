// The tree, the documents, their comments and the JSON shapes of the extension's reads.
// The suggestion rules live in review.cpp.
#include "space.h"

#include <algorithm>
#include <utility>

#include "ids/identifier.h"
#include "mcp/tools/arguments.h"
#include "text/utf8.h"

namespace quorvel::sandbox {
namespace {

// Counted in decoded characters, not bytes.
constexpr std::size_t kTitleCharacters = 80;

// A comment on the whole document gives an explicit JSON null, so the "anchor" key is present
// either way.
Json anchor_json(const std::optional<Range>& anchor) {
  if (!anchor) return nullptr;
  return Json{{"from", anchor->from}, {"to", anchor->to}};
}

Json comment_json(const Document& document, const Comment& comment) {
  Json value{{"id", comment.id},         {"docId", document.id},
             {"quote", comment.quote},   {"body", comment.body},
             {"status", comment.status}, {"anchor", anchor_json(comment.anchor)}};
  // The field starts as JSON null and becomes an object when an answering suggestion is accepted;
  // until then the key is left out.
  if (comment.resolved.is_object()) value["resolved"] = comment.resolved;
  value["stale"] = comment.stale;
  return value;
}

// Meant for a single line, so the line feed is not in the set. The carriage return is, which
// cleans lines that end in CRLF.
std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The first line with text, without its heading marks, cut to a title's length.
std::string title_of(std::string_view content) {
  std::size_t start = 0;
  while (start < content.size()) {
    // The last line may have no line feed; find then returns npos and the minimum turns it into
    // the end of the content.
    const std::size_t end = std::min(content.find('\n', start), content.size());
    std::string_view line = trim_blanks(content.substr(start, end - start));
    // "## Plan" becomes " Plan", and the second trim makes it "Plan". For a line of nothing but
    // marks the minimum removes the whole line, so the search goes on to the next one.
    line.remove_prefix(std::min(line.find_first_not_of('#'), line.size()));
    line = trim_blanks(line);
    if (!line.empty()) {
      std::string title;
      std::size_t pos = 0;
      // Decoding moves pos on by a whole character, so the cut never splits a multi-byte one.
      for (std::size_t count = 0; pos < line.size() && count < kTitleCharacters; ++count) {
        text::append_utf8(title, text::decode_utf8(line, pos));
      }
      return title;
    }
    start = end + 1;
  }
  return "Untitled";
}

}  // namespace

// Growing a deque at its end does not move its elements, so the returned reference stays valid as
// more folders are added. The parent id is stored unchecked.
const Folder& Space::add_folder(std::string name, std::optional<std::string> parent_id) {
  return folders_.emplace_back(
      Folder{ids::make_identifier(), std::move(name), std::move(parent_id)});
}

// Leaves the tree revision alone; create_document raises it itself. The name is taken as given, so
// a caller that needs it unique in its folder must see to that first.
Document& Space::add_document(std::string name, std::optional<std::string> parent_id,
                              std::string content) {
  Document& document = documents_.emplace_back();
  document.id = ids::make_identifier();
  // Must come before the name is moved from on the next line. "Onboarding.md" gives the title
  // "Onboarding".
  document.title = name.ends_with(".md") ? name.substr(0, name.size() - 3) : name;
  document.name = std::move(name);
  document.parent_id = std::move(parent_id);
  document.content = std::move(content);
  return document;
}

// The quote is looked up before anything is stored, so a failure adds no comment and uses up no
// number. The returned pointer refers into the document's vector and may dangle once another
// comment is added to that document.
Outcome<const Comment*> Space::add_comment(std::string_view doc_id, std::string quote,
                                           std::string body) {
  Document* target = document(doc_id);
  if (target == nullptr)
    return std::unexpected(Failure{wire::ErrorCode::kDocumentNotFound, "Document not found"});
  std::optional<Range> anchor;
  if (!quote.empty()) {
    anchor = find_units(target->content, quote);
    if (!anchor) {
      return std::unexpected(
          Failure{wire::ErrorCode::kAnchorStale, "The quoted text is not in the document"});
    }
  }
  Comment& added = target->comments.emplace_back();
  added.id = "c";  // appended: GCC 12 at -O3 warns falsely on "literal" + std::string&&
  // The counter belongs to the space, not the document, so comment ids do not repeat across
  // documents.
  added.id += std::to_string(next_comment_++);
  added.quote = std::move(quote);
  added.body = std::move(body);
  added.anchor = anchor;
  return &added;
}

const Document* Space::document(std::string_view id) const {
  const auto it = std::ranges::find(documents_, id, &Document::id);
  return it == documents_.end() ? nullptr : &*it;
}

Document* Space::document(std::string_view id) {
  // as_const picks the const overload; without it this function would call itself. Casting the
  // const away is valid because this Space is not const here.
  return const_cast<Document*>(std::as_const(*this).document(id));
}

const Document* Space::find_document(std::string_view name) const {
  // A name that decodes but matches no document still gets its chance as a path below.
  if (const auto decoded = mcp::decode_reference(name)) {
    if (const Document* found = document(*decoded)) return found;
  }
  for (const Document& candidate : documents_) {
    // The path must match exactly, and of several documents with the same path the one added first
    // wins.
    if (path_of(candidate) == name) return &candidate;
  }
  return nullptr;
}

const Suggestion* Space::suggestion(std::uint64_t id) const {
  // Excluding 0 matters: id - 1 would wrap around to a huge index.
  return id >= 1 && id <= suggestions_.size() ? &suggestions_[id - 1] : nullptr;
}

std::string Space::path_of(const Document& document) const {
  std::string path = document.name;
  std::optional<std::string> parent = document.parent_id;
  // Climbs from the document to the root, putting each folder in front: "Onboarding.md" becomes
  // "Handbook/Onboarding.md". An unknown parent id ends the climb, and the path starts at the last
  // folder found.
  while (parent) {
    const auto it = std::ranges::find(folders_, *parent, &Folder::id);
    if (it == folders_.end()) break;
    path = it->name + "/" + path;
    parent = it->parent_id;
  }
  return path;
}

Json Space::review_document(std::string_view id) const {
  const Document* found = document(id);
  if (found == nullptr) return nullptr;
  Json suggestions = Json::array();
  for (const Suggestion& s : suggestions_) {
    // Only open suggestions are included, whereas the comments below are listed whatever their
    // status.
    if (s.doc_id == found->id && s.status == "pending") suggestions.push_back(suggestion_json(s));
  }
  Json comments = Json::array();
  for (const Comment& c : found->comments) comments.push_back(comment_json(*found, c));
  return Json{
      {"id", found->id},           {"title", found->title},      {"content", found->content},
      {"version", found->version}, {"suggestions", suggestions}, {"comments", comments}};
}

Json Space::tree_snapshot() const {
  Json nodes = Json::array();
  // One lambda serves both types because Folder and Document share the members id, name and
  // parent_id. The list is flat: the hierarchy lies in "parentId", which items at the root lack.
  const auto node = [](std::string_view kind, const auto& item) {
    Json value{{"kind", kind}, {"id", item.id}, {"name", item.name}};
    if (item.parent_id) value["parentId"] = *item.parent_id;
    return value;
  };
  for (const Folder& f : folders_) nodes.push_back(node("folder", f));
  for (const Document& d : documents_) nodes.push_back(node("document", d));
  return Json{{"treeRevision", tree_revision_}, {"nodes", nodes}};
}

Json Space::suggestion_list(std::string_view doc_id, std::string_view status) const {
  const Document* found = document(doc_id);
  if (found == nullptr) return nullptr;
  Json listed = Json::array();
  for (const Suggestion& s : suggestions_) {
    // "all" switches the filter off. A status that no suggestion has gives an empty list, not
    // null, which is kept for a missing document.
    if (s.doc_id == found->id && (status == "all" || s.status == status)) {
      listed.push_back(suggestion_json(s));
    }
  }
  return Json{{"id", found->id}, {"version", found->version}, {"suggestions", listed}};
}

// "from" and "to" follow later changes while the suggestion is pending, but "baseVersion" stays at
// the version it was proposed against, so the offsets need not fit that version's content.
Json Space::suggestion_json(const Suggestion& s) const {
  Json value{{"id", s.id},
             {"docId", s.doc_id},
             {"status", s.status},
             {"baseVersion", s.base_version},
             {"from", s.range.from},
             {"to", s.range.to},
             {"expected", s.expected},
             {"replacement", s.replacement},
             {"author", s.author}};
  if (!s.explanation.empty()) value["explanation"] = s.explanation;
  if (s.comment_id) value["commentId"] = *s.comment_id;
  value["operationId"] = s.operation_id;
  return value;
}

// Names need to be unique only among the documents of one folder, or of the root when there is no
// parent. If "Plan.md" is taken the next tries are "Plan (2).md" and "Plan (3).md".
std::string Space::unique_name(const std::optional<std::string>& parent_id,
                               std::string_view stem) const {
  const auto taken = [&](const std::string& name) {
    return std::ranges::any_of(
        documents_, [&](const Document& d) { return d.parent_id == parent_id && d.name == name; });
  };
  std::string name = std::string(stem) + ".md";
  for (int n = 2; taken(name); ++n) name = std::string(stem) + " (" + std::to_string(n) + ").md";
  return name;
}

// Both checks come before any change, so a refused call leaves the tree and its revision as they
// were. Without a base revision the conflict check is skipped.
Outcome<Json> Space::create_document(std::string content,
                                     const std::optional<std::string>& parent_id,
                                     std::optional<std::uint64_t> base_tree_revision) {
  if (parent_id && std::ranges::find(folders_, *parent_id, &Folder::id) == folders_.end()) {
    return std::unexpected(
        Failure{wire::ErrorCode::kFolderNotFound, "Parent folder was not found"});
  }
  if (base_tree_revision && *base_tree_revision != tree_revision_) {
    return std::unexpected(
        Failure{wire::ErrorCode::kTreeConflict,
                "The folder tree changed (revision " + std::to_string(tree_revision_) + ", not " +
                    std::to_string(*base_tree_revision) + "); look the folder up again"});
  }
  // Has to be read before the content is moved into the new document.
  std::string title = title_of(content);
  std::string stem = title;
  // path_of joins names with "/", so a slash inside a name would read as a folder. The title
  // "Q1/Q2 plan" gives the name "Q1-Q2 plan.md".
  std::ranges::replace(stem, '/', '-');
  Document& created = add_document(unique_name(parent_id, stem), parent_id, std::move(content));
  // add_document derived a title from the file name, which may carry a replaced slash or a number
  // such as "(2)"; this puts the real one back.
  created.title = std::move(title);
  // Raised before the reply is built, so the caller gets the revision to pass as the base of its
  // next call.
  ++tree_revision_;
  return Json{{"id", created.id},
              {"title", created.title},
              {"name", created.name},
              {"version", created.version},
              {"treeRevision", tree_revision_}};
}

// Searches this document only, so the id of a comment on another document counts as not found.
Comment* Space::comment(Document& document, std::string_view id) {
  const auto it = std::ranges::find(document.comments, id, &Comment::id);
  return it == document.comments.end() ? nullptr : &*it;
}

}  // namespace quorvel::sandbox
