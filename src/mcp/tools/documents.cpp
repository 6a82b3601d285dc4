// space_document_read, space_document_create and space_folder_list.
#include "mcp/tools/arguments.h"
#include "mcp/tools/folders.h"
#include "mcp/tools/handlers.h"
#include "mcp/tools/support/cursor.h"
#include "mcp/tools/support/text_find.h"

namespace quorvel::mcp {

using wire::CompanionError;
using wire::ErrorCode;

namespace {

constexpr std::uint64_t kDefaultLimit = 50;

// The folder a new document goes into, with the snapshot's revision when one was taken.
struct Target {
  std::optional<tree::FolderEntry> folder;
  std::optional<std::uint64_t> tree_revision;
};

Checked<Target> resolve_target(Kernel& kernel, const std::optional<std::string>& path,
                               const std::optional<std::string>& parent_id) {
  Target target;
  if (parent_id) {
    auto snapshot = take_folder_snapshot(kernel);
    if (!snapshot) return std::unexpected(std::move(snapshot.error()));
    target.tree_revision = snapshot->tree_revision;
    for (const tree::FolderEntry& folder : snapshot->folders) {
      if (folder.id == *parent_id) {
        target.folder = folder;
        return target;
      }
    }
    Json details = Json::object();
    details["parentId"] = *parent_id;
    return std::unexpected(CompanionError(ErrorCode::kFolderNotFound, "Parent folder was not found",
                                          std::move(details))
                               .core());
  }
  if (!path) return target;
  auto names = normalize_folder_path(*path);
  if (!names) return std::unexpected(std::move(names.error()));
  if (names->empty()) return target;
  std::string joined;
  for (const std::string& name : *names) {
    if (!joined.empty()) joined += '/';
    joined += name;
  }
  auto snapshot = take_folder_snapshot(kernel);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  target.tree_revision = snapshot->tree_revision;
  std::vector<const tree::FolderEntry*> matches;
  for (const tree::FolderEntry& folder : snapshot->folders) {
    if (folder.path == joined) matches.push_back(&folder);
  }
  if (matches.size() == 1) {
    target.folder = *matches.front();
    return target;
  }
  Json details = Json::object();
  details["path"] = joined;
  if (matches.empty()) {
    return std::unexpected(CompanionError(ErrorCode::kFolderNotFound, "Folder not found: " + joined,
                                          std::move(details))
                               .core());
  }
  Json candidates = Json::array();
  for (const tree::FolderEntry* folder : matches) candidates.push_back(folder->id);
  details["candidates"] = std::move(candidates);
  return std::unexpected(CompanionError(ErrorCode::kFolderAmbiguous,
                                        "Folder path is ambiguous: " + joined, std::move(details))
                             .core());
}

}  // namespace

ToolResult read_collaboration(Kernel& kernel, const std::string& document_id) {
  std::vector<std::string> texts;
  const auto collect = [&texts](const Json& answer) {
    if (!answer.is_object()) return;
    const auto content = answer.find("content");
    if (content != answer.end() && content->is_string() &&
        !content->get_ref<const std::string&>().empty()) {
      texts.push_back(content->get<std::string>());
    }
  };
  auto global = kernel.call_kernel("readInstructions", {Json("global")});
  if (!global) return global;
  collect(*global);
  if (!document_id.empty()) {
    auto own = kernel.call_kernel("readInstructions", {Json("document"), Json(document_id)});
    if (!own) return own;
    collect(*own);
  }
  std::string joined;
  for (const std::string& text : texts) {
    if (!joined.empty()) joined += "\n\n";
    joined += text;
  }
  Json collaboration = Json::object();
  collaboration["instructions"] = std::move(joined);
  return collaboration;
}

ToolResult space_document_read(Kernel& kernel, const Json& arguments) {
  if (auto ok = pre_check("space_document_read", arguments); !ok) {
    return std::unexpected(ok.error());
  }
  auto id = required_nonempty_string(arguments, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto from = optional_integer(arguments, "from");
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = optional_integer(arguments, "to");
  if (!to) return std::unexpected(std::move(to.error()));
  auto version = optional_integer(arguments, "version");
  if (!version) return std::unexpected(std::move(version.error()));
  // from and to go together, and a range needs the version it was measured against.
  if (from->has_value() != to->has_value() || (from->has_value() && !version->has_value())) {
    return std::unexpected(invalid_arguments());
  }

  auto document = read_review_document(kernel, *id, *version);
  if (!document) return document;
  auto decoded = decode_reference(*id);
  if (!decoded) return std::unexpected(std::move(decoded.error()));

  if (from->has_value()) {
    auto text = read_range((*document)["content"].get_ref<const std::string&>(), **from, **to);
    if (!text) return std::unexpected(std::move(text.error()));
    Json result = Json::object();
    result["docId"] = std::move(*decoded);
    result["version"] = (*document)["version"];
    result["from"] = **from;
    result["to"] = **to;
    result["content"] = std::move(*text);
    return attach_reference(std::move(result), arguments);
  }

  auto collaboration = read_collaboration(kernel, *decoded);
  if (!collaboration) return collaboration;
  Json comments = Json::array();
  for (const Json& comment : (*document)["comments"]) {
    auto normalized = normalize_comment(comment);
    if (!normalized) return normalized;
    comments.push_back(std::move(*normalized));
  }
  Json result = std::move(*document);
  result["comments"] = std::move(comments);
  result["collaboration"] = std::move(*collaboration);
  return attach_reference(std::move(result), arguments);
}

ToolResult space_document_create(Kernel& kernel, const Json& arguments) {
  if (auto ok = pre_check("space_document_create", arguments); !ok) {
    return std::unexpected(ok.error());
  }
  auto path = optional_string(arguments, "path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto parent_id = optional_string(arguments, "parentId");
  if (!parent_id) return std::unexpected(std::move(parent_id.error()));
  if (*path && *parent_id) return std::unexpected(invalid_arguments());
  auto target = resolve_target(kernel, *path, *parent_id);
  if (!target) return std::unexpected(std::move(target.error()));
  auto text = required_nonempty_string(arguments, "text");
  if (!text) return std::unexpected(std::move(text.error()));
  auto given_operation = optional_string(arguments, "operationId");
  if (!given_operation) return std::unexpected(std::move(given_operation.error()));

  Json request = Json::object();
  request["content"] = std::move(*text);
  request["operationId"] = operation_id(*given_operation);
  if (target->folder) request["parentId"] = target->folder->id;
  if (target->tree_revision) request["baseTreeRevision"] = *target->tree_revision;
  auto answer = kernel.call_kernel("createDocument", {std::move(request)});
  if (!answer) return answer;
  const auto id = answer->is_object() ? answer->find("id") : answer->end();
  const auto version = answer->is_object() ? answer->find("version") : answer->end();
  if (!answer->is_object() || id == answer->end() || !id->is_string() || version == answer->end() ||
      !non_negative_integer(*version)) {
    return std::unexpected(CompanionError(ErrorCode::kInvalidResponse, "Invalid review document"));
  }
  Json result = std::move(*answer);
  const std::string reference = encode_reference(result["id"].get_ref<const std::string&>());
  result["reference"] = reference;
  result["path"] = target->folder ? Json(target->folder->path) : Json(nullptr);
  result["parentId"] = target->folder ? Json(target->folder->id) : Json(nullptr);
  return attach_reference(std::move(result), arguments);
}

ToolResult space_folder_list(Kernel& kernel, const Json& arguments) {
  if (auto ok = pre_check("space_folder_list", arguments); !ok) return std::unexpected(ok.error());
  auto snapshot = take_folder_snapshot(kernel);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  auto limit = optional_integer(arguments, "limit");
  if (!limit) return std::unexpected(std::move(limit.error()));
  auto cursor = optional_string(arguments, "cursor");
  if (!cursor) return std::unexpected(std::move(cursor.error()));

  std::vector<Json> items;
  items.reserve(snapshot->folders.size());
  for (tree::FolderEntry& folder : snapshot->folders) {
    Json item = Json::object();
    item["id"] = std::move(folder.id);
    item["path"] = std::move(folder.path);
    items.push_back(std::move(item));
  }
  const Json fingerprint_value = Json::array({snapshot->tree_revision, Json(items)});
  auto page = paginate(items, limit->value_or(kDefaultLimit), *cursor, fingerprint_value);
  if (!page) return std::unexpected(std::move(page.error()));
  Json result = Json::object();
  result["treeRevision"] = snapshot->tree_revision;
  add_page(result, std::move(*page));
  return attach_reference(std::move(result), arguments);
}

ToolResult space_document_find(Kernel& kernel, const Json& arguments) {
  if (auto ok = pre_check("space_document_find", arguments); !ok) {
    return std::unexpected(ok.error());
  }
  auto doc_id = required_nonempty_string(arguments, "docId");
  if (!doc_id) return std::unexpected(std::move(doc_id.error()));
  auto version = required_integer(arguments, "version");
  if (!version) return std::unexpected(std::move(version.error()));
  auto document = read_review_document(kernel, *doc_id, *version);
  if (!document) return document;
  auto decoded = decode_reference(*doc_id);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  auto limit = optional_integer(arguments, "limit");
  if (!limit) return std::unexpected(std::move(limit.error()));
  const std::uint64_t page_size = limit->value_or(kDefaultLimit);
  if (page_size < 1 || page_size > 100) {
    return std::unexpected(
        validation_error("space_document_find", "limit", "expected an integer between 1 and 100"));
  }
  auto query = required_nonempty_string(arguments, "query");
  if (!query) return std::unexpected(std::move(query.error()));
  auto case_sensitive = optional_boolean(arguments, "caseSensitive");
  if (!case_sensitive) return std::unexpected(std::move(case_sensitive.error()));
  auto cursor = optional_string(arguments, "cursor");
  if (!cursor) return std::unexpected(std::move(cursor.error()));

  const std::string& content = (*document)["content"].get_ref<const std::string&>();
  const std::string print = fingerprint(Json::array(
      {*decoded, *version, *query, *case_sensitive ? Json(**case_sensitive) : Json(nullptr)}));
  std::uint64_t start = 0;
  if (*cursor && !(*cursor)->empty()) {
    const CompanionError invalid(ErrorCode::kInvalidCursor, "Invalid cursor");
    const auto value = read_cursor(**cursor);
    if (!value || !value->is_object()) return std::unexpected(invalid);
    const auto stored = value->find("fingerprint");
    const auto offset = value->find("offset");
    if (stored == value->end() || !stored->is_string() || *stored != print ||
        offset == value->end()) {
      return std::unexpected(invalid);
    }
    const auto position = non_negative_integer(*offset);
    if (!position || *position > utf16_length(content)) return std::unexpected(invalid);
    start = *position;
  }

  FindResult found = find_text(content, *query, case_sensitive->value_or(true), page_size, start);
  Json result = Json::object();
  result["docId"] = std::move(*decoded);
  result["version"] = *version;
  Json items = Json::array();
  for (Json& item : found.items) items.push_back(std::move(item));
  result["items"] = std::move(items);
  if (found.page_full) result["nextCursor"] = make_cursor(print, found.end_offset);
  return attach_reference(std::move(result), arguments);
}

}  // namespace quorvel::mcp
