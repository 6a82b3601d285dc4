// space_document_create, space_document_read, space_document_find and space_folder_list:
// each tool's parameters, their mapper, its handler and its declaration.
#include "mcp/tools/document_steps.h"
#include "mcp/tools/folders.h"
#include "mcp/tools/support/cursor.h"
#include "mcp/tools/support/text_find.h"
#include "mcp/tools/tool.h"

namespace quorvel::mcp {

using wire::CompanionError;
using wire::ErrorCode;

namespace {

// ---- space_document_create

struct CreateParams {
  std::optional<std::string> path;
  std::optional<std::string> parent_id;
};

// Read after the target folder is resolved.
struct CreateContent {
  std::string text;
  std::optional<std::string> operation_id;
};

Expected<CreateParams> map_create(const Json& arguments) {
  CreateParams params;
  ArgumentMapper mapper(arguments);
  mapper.optional_string("path", params.path);
  mapper.optional_string("parentId", params.parent_id);
  mapper.require(!(params.path && params.parent_id));
  return mapper.result(std::move(params));
}

Expected<CreateContent> map_create_content(const Json& arguments) {
  CreateContent content;
  ArgumentMapper mapper(arguments);
  mapper.required_nonempty_string("text", content.text);
  mapper.optional_string("operationId", content.operation_id);
  return mapper.result(std::move(content));
}

// The folder a new document goes into, with the snapshot's revision when one was taken.
struct Target {
  std::optional<tree::FolderEntry> folder;
  std::optional<std::uint64_t> tree_revision;
};

Expected<Target> resolve_target(wire::Extension& extension, const std::optional<std::string>& path,
                                const std::optional<std::string>& parent_id) {
  Target target;
  if (parent_id) {
    auto snapshot = take_folder_snapshot(extension);
    if (!snapshot) return pass_up(snapshot);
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
                                          std::move(details)));
  }
  if (!path) return target;
  auto names = normalize_folder_path(*path);
  if (!names) return pass_up(names);
  if (names->empty()) return target;
  std::string joined;
  for (const std::string& name : *names) {
    if (!joined.empty()) joined += '/';
    joined += name;
  }
  auto snapshot = take_folder_snapshot(extension);
  if (!snapshot) return pass_up(snapshot);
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
                                          std::move(details)));
  }
  Json candidates = Json::array();
  for (const tree::FolderEntry* folder : matches) candidates.push_back(folder->id);
  details["candidates"] = std::move(candidates);
  return std::unexpected(CompanionError(ErrorCode::kFolderAmbiguous,
                                        "Folder path is ambiguous: " + joined, std::move(details)));
}

Expected<Json> create_document(wire::Extension& extension, CreateParams params,
                               AfterCall<CreateContent> late, const Json& arguments) {
  auto target = resolve_target(extension, params.path, params.parent_id);
  if (!target) return pass_up(target);
  auto content = late.read();
  if (!content) return pass_up(content);

  Json request = Json::object();
  request["content"] = std::move(content->text);
  request["operationId"] = operation_id(content->operation_id);
  if (target->folder) request["parentId"] = target->folder->id;
  if (target->tree_revision) request["baseTreeRevision"] = *target->tree_revision;
  auto answer = extension.call("createDocument", {std::move(request)});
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

// ---- space_document_read

struct ReadParams {
  std::string document_id;  // decoded
  std::optional<std::uint64_t> from;
  std::optional<std::uint64_t> to;
  std::optional<std::uint64_t> version;
};

Expected<ReadParams> map_read(const Json& arguments) {
  ReadParams params;
  std::string id;
  ArgumentMapper mapper(arguments);
  mapper.required_nonempty_string("id", id);
  mapper.optional_integer("from", params.from);
  mapper.optional_integer("to", params.to);
  mapper.optional_integer("version", params.version);
  // from and to go together, and a range needs the version it was measured against.
  mapper.require(params.from.has_value() == params.to.has_value() &&
                 (!params.from || params.version));
  mapper.document_id(id, params.document_id);
  return mapper.result(std::move(params));
}

Expected<Json> read_document(wire::Extension& extension, ReadParams params, const Json& arguments) {
  auto document = read_decoded_document(extension, params.document_id, params.version);
  if (!document) return document;

  if (params.from) {
    auto text =
        read_range((*document)["content"].get_ref<const std::string&>(), *params.from, *params.to);
    if (!text) return pass_up(text);
    Json result = Json::object();
    result["docId"] = std::move(params.document_id);
    result["version"] = (*document)["version"];
    result["from"] = *params.from;
    result["to"] = *params.to;
    result["content"] = std::move(*text);
    return attach_reference(std::move(result), arguments);
  }

  auto collaboration = read_collaboration(extension, params.document_id);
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

// ---- space_folder_list

// The pre-check has passed limit and cursor already.
Expected<PageArguments> map_folder_list(const Json& arguments) {
  PageArguments page;
  ArgumentMapper mapper(arguments);
  mapper.page(page);
  return mapper.result(std::move(page));
}

Expected<Json> list_folders(wire::Extension& extension, PageArguments page, const Json& arguments) {
  auto snapshot = take_folder_snapshot(extension);
  if (!snapshot) return pass_up(snapshot);

  std::vector<Json> items;
  items.reserve(snapshot->folders.size());
  for (tree::FolderEntry& folder : snapshot->folders) {
    Json item = Json::object();
    item["id"] = std::move(folder.id);
    item["path"] = std::move(folder.path);
    items.push_back(std::move(item));
  }
  const Json fingerprint_value = Json::array({snapshot->tree_revision, Json(items)});
  auto listed = paginate(items, page.limit, page.cursor, fingerprint_value);
  if (!listed) return pass_up(listed);
  Json result = Json::object();
  result["treeRevision"] = snapshot->tree_revision;
  add_page(result, std::move(*listed));
  return attach_reference(std::move(result), arguments);
}

// ---- space_document_find

struct FindParams {
  std::string document_id;  // decoded
  std::uint64_t version = 0;
  PageArguments page;
  std::string query;
};

// The pre-check has passed limit, query and cursor already.
Expected<FindParams> map_find(const Json& arguments) {
  FindParams params;
  std::string doc_id;
  ArgumentMapper mapper(arguments);
  mapper.required_nonempty_string("docId", doc_id);
  mapper.required_integer("version", params.version);
  mapper.document_id(doc_id, params.document_id);
  mapper.page(params.page);
  mapper.required_nonempty_string("query", params.query);
  return mapper.result(std::move(params));
}

// Read after the document.
Expected<std::optional<bool>> map_case_sensitive(const Json& arguments) {
  return optional_boolean(arguments, "caseSensitive");
}

Expected<Json> find_in_document(wire::Extension& extension, FindParams params,
                                AfterCall<std::optional<bool>> late, const Json& arguments) {
  auto document = read_decoded_document(extension, params.document_id, params.version);
  if (!document) return document;
  auto read_case_sensitive = late.read();
  if (!read_case_sensitive) return pass_up(read_case_sensitive);
  const std::optional<bool> case_sensitive = *read_case_sensitive;

  const std::string& content = (*document)["content"].get_ref<const std::string&>();
  const std::string print =
      fingerprint(Json::array({params.document_id, params.version, params.query,
                               case_sensitive ? Json(*case_sensitive) : Json(nullptr)}));
  std::uint64_t start = 0;
  if (const auto& cursor = params.page.cursor; cursor && !cursor->empty()) {
    // Here a cursor is refused in one word, whatever is wrong with it.
    const auto offset = cursor_offset(*cursor, print, utf16_length(content));
    if (!offset)
      return std::unexpected(CompanionError(ErrorCode::kInvalidCursor, "Invalid cursor"));
    start = *offset;
  }

  FindResult found =
      find_text(content, params.query, case_sensitive.value_or(true), params.page.limit, start);
  Json result = Json::object();
  result["docId"] = std::move(params.document_id);
  result["version"] = params.version;
  Json items = Json::array();
  for (Json& item : found.items) items.push_back(std::move(item));
  result["items"] = std::move(items);
  if (found.page_full) result["nextCursor"] = make_cursor(print, found.end_offset);
  return attach_reference(std::move(result), arguments);
}

}  // namespace

QUORVEL_TOOL_READING_AFTER_CALL(space_document_create, map_create, map_create_content,
                                create_document)
QUORVEL_TOOL(space_document_read, map_read, read_document)
QUORVEL_TOOL(space_folder_list, map_folder_list, list_folders)
QUORVEL_TOOL_READING_AFTER_CALL(space_document_find, map_find, map_case_sensitive, find_in_document)

}  // namespace quorvel::mcp
