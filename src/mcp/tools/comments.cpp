// space_comment_list, space_suggest, space_suggest_batch and space_suggestion_list, and the
// comment shape shared with the whole-document read.
#include <algorithm>
#include <array>

#include "mcp/tools/arguments.h"
#include "mcp/tools/handlers.h"
#include "mcp/tools/support/cursor.h"

namespace quorvel::mcp {

using wire::CompanionError;
using wire::ErrorCode;

namespace {

constexpr std::uint64_t kDefaultLimit = 50;
constexpr std::array<std::string_view, 6> kAuthors{"tavrick",  "claude", "codex",
                                                   "deepseek", "glm",    "agent"};
constexpr std::array<std::string_view, 5> kSuggestionStatuses{"all", "pending", "accepted",
                                                              "rejected", "conflicted"};
constexpr std::array<std::string_view, 7> kBatchItemMembers{
    "from", "to", "expected", "replacement", "explanation", "author", "operationId"};

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& allowed) {
  for (std::string_view candidate : allowed) {
    if (text == candidate) return true;
  }
  return false;
}

Json string_or(const Json& object, const char* name, const char* fallback) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? *it : Json(fallback);
}

constexpr std::size_t kMaxBatchText = 100000;

Checked<Json> batch_item(const Json& item) {
  if (!item.is_object()) return std::unexpected(invalid_arguments());
  for (const auto& entry : item.items()) {
    if (!is_one_of(entry.key(), kBatchItemMembers)) return std::unexpected(invalid_arguments());
  }
  auto given_operation = optional_string(item, "operationId");
  if (!given_operation) return std::unexpected(std::move(given_operation.error()));
  auto from = required_integer(item, "from");
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = required_integer(item, "to");
  if (!to) return std::unexpected(std::move(to.error()));
  // Both are read as strings before either length is judged.
  auto expected = required_string(item, "expected");
  if (!expected) return std::unexpected(std::move(expected.error()));
  auto replacement = required_string(item, "replacement");
  if (!replacement) return std::unexpected(std::move(replacement.error()));
  if (character_count(*expected) > kMaxBatchText || character_count(*replacement) > kMaxBatchText) {
    return std::unexpected(validation_error("space_suggest_batch", "suggestions",
                                            "expected text of at most 100000 characters"));
  }
  auto explanation = optional_string(item, "explanation");
  if (!explanation) return std::unexpected(std::move(explanation.error()));
  auto author = optional_string(item, "author");
  if (!author) return std::unexpected(std::move(author.error()));
  // An empty author counts as none.
  const std::optional<std::string>& author_text = *author;
  if (author_text && !author_text->empty() && !is_one_of(*author_text, kAuthors)) {
    return std::unexpected(invalid_arguments());
  }

  Json request = Json::object();
  request["operationId"] = operation_id(*given_operation);
  request["from"] = *from;
  request["to"] = *to;
  request["expected"] = std::move(*expected);
  request["replacement"] = std::move(*replacement);
  if (*explanation && !(*explanation)->empty()) request["explanation"] = std::move(**explanation);
  if (*author && !(*author)->empty()) request["author"] = std::move(**author);
  return request;
}

// The text a suggestionId names: a number's decimal text or a string as it is.
std::optional<std::string> id_text(const Json& id) {
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number()) return id.dump();
  return std::nullopt;
}

}  // namespace

ToolResult normalize_comment(const Json& comment) {
  if (!comment.is_object()) return std::unexpected(invalid_arguments());
  const auto id = comment.find("id");
  if (id == comment.end() || !id->is_string()) return std::unexpected(invalid_arguments());
  Json normalized = Json::object();
  normalized["id"] = *id;
  normalized["docId"] = string_or(comment, "docId", "");
  normalized["quote"] = string_or(comment, "quote", "");
  normalized["body"] = string_or(comment, "body", "");
  const auto anchor = comment.find("anchor");
  normalized["anchor"] = anchor != comment.end() ? *anchor : Json(nullptr);
  const auto resolved = comment.find("resolved");
  normalized["resolved"] = resolved != comment.end() && resolved->is_object();
  normalized["status"] = string_or(comment, "status", "unknown");
  const auto stale = comment.find("stale");
  normalized["stale"] = stale != comment.end() && stale->is_boolean() && stale->get<bool>();
  return normalized;
}

ToolResult space_comment_list(Kernel& kernel, const Json& arguments) {
  if (auto ok = pre_check("space_comment_list", arguments); !ok) return std::unexpected(ok.error());
  auto doc_id = required_nonempty_string(arguments, "docId");
  if (!doc_id) return std::unexpected(std::move(doc_id.error()));
  auto document = read_review_document(kernel, *doc_id, std::nullopt);
  if (!document) return document;
  auto comment_ids = optional_string_array(arguments, "commentIds");
  if (!comment_ids) return std::unexpected(std::move(comment_ids.error()));
  auto status = optional_string(arguments, "status");
  if (!status) return std::unexpected(std::move(status.error()));

  std::vector<Json> kept;
  std::uint64_t pending = 0;
  for (const Json& comment : (*document)["comments"]) {
    auto normalized = normalize_comment(comment);
    if (!normalized) return normalized;
    const std::string& id = (*normalized)["id"].get_ref<const std::string&>();
    const std::string& comment_status = (*normalized)["status"].get_ref<const std::string&>();
    if (*comment_ids &&
        std::find((*comment_ids)->begin(), (*comment_ids)->end(), id) == (*comment_ids)->end()) {
      continue;
    }
    if (*status && **status != comment_status) continue;
    pending += comment_status == "pending";
    kept.push_back(std::move(*normalized));
  }

  auto limit = optional_integer(arguments, "limit");
  if (!limit) return std::unexpected(std::move(limit.error()));
  auto cursor = optional_string(arguments, "cursor");
  if (!cursor) return std::unexpected(std::move(cursor.error()));
  const auto as_given = [&](const char* name) {
    const auto it = arguments.find(name);
    return it == arguments.end() ? Json(nullptr) : *it;
  };
  Json fingerprint_value =
      Json::array({arguments.at("docId"), as_given("commentIds"), as_given("status"), Json(kept)});
  auto page = paginate(kept, limit->value_or(kDefaultLimit), *cursor, fingerprint_value);
  if (!page) return std::unexpected(std::move(page.error()));

  auto decoded = decode_reference(*doc_id);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  Json result = Json::object();
  result["docId"] = std::move(*decoded);
  result["version"] = (*document)["version"];
  result["total"] = static_cast<std::uint64_t>(kept.size());
  result["pending"] = pending;
  add_page(result, std::move(*page));
  return attach_reference(std::move(result), arguments);
}

ToolResult space_suggest(Kernel& kernel, const Json& arguments) {
  if (auto ok = pre_check("space_suggest", arguments); !ok) return std::unexpected(ok.error());
  auto doc_id = required_nonempty_string(arguments, "docId");
  if (!doc_id) return std::unexpected(std::move(doc_id.error()));
  auto decoded = decode_reference(*doc_id);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  auto comment_id = optional_string(arguments, "commentId");
  if (!comment_id) return std::unexpected(std::move(comment_id.error()));
  auto author = optional_string(arguments, "author");
  if (!author) return std::unexpected(std::move(author.error()));
  auto explanation = optional_string(arguments, "explanation");
  if (!explanation) return std::unexpected(std::move(explanation.error()));

  Json request = Json::object();
  request["docId"] = std::move(*decoded);
  for (const char* name : {"baseVersion", "from", "to"}) {
    auto number = required_integer(arguments, name);
    if (!number) return std::unexpected(std::move(number.error()));
    request[name] = *number;
  }
  for (const char* name : {"expected", "replacement"}) {
    auto text = required_string(arguments, name);
    if (!text) return std::unexpected(std::move(text.error()));
    request[name] = std::move(*text);
  }
  auto given_operation = optional_string(arguments, "operationId");
  if (!given_operation) return std::unexpected(std::move(given_operation.error()));
  request["operationId"] = operation_id(*given_operation);
  if (*author && !(*author)->empty()) request["author"] = std::move(**author);
  if (*explanation && !(*explanation)->empty()) request["explanation"] = std::move(**explanation);
  const bool with_comment = comment_id->has_value();
  if (with_comment) request["commentId"] = std::move(**comment_id);

  auto answer =
      kernel.call_kernel(with_comment ? "proposeWithComment" : "propose", {std::move(request)});
  if (!answer) return answer;
  return attach_reference(std::move(*answer), arguments);
}

ToolResult space_suggest_batch(Kernel& kernel, const Json& arguments) {
  if (auto ok = pre_check("space_suggest_batch", arguments); !ok) {
    return std::unexpected(ok.error());
  }
  auto doc_id = required_nonempty_string(arguments, "docId");
  if (!doc_id) return std::unexpected(std::move(doc_id.error()));
  auto decoded = decode_reference(*doc_id);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  const auto suggestions = arguments.find("suggestions");
  if (suggestions == arguments.end() || !suggestions->is_array()) {
    return std::unexpected(invalid_arguments());
  }
  Json items = Json::array();
  for (const Json& item : *suggestions) {
    auto built = batch_item(item);
    if (!built) return std::unexpected(std::move(built.error()));
    items.push_back(std::move(*built));
  }
  auto base_version = required_integer(arguments, "baseVersion");
  if (!base_version) return std::unexpected(std::move(base_version.error()));
  auto comment_id = optional_string(arguments, "commentId");
  if (!comment_id) return std::unexpected(std::move(comment_id.error()));

  Json request = Json::object();
  request["docId"] = std::move(*decoded);
  request["baseVersion"] = *base_version;
  request["suggestions"] = std::move(items);
  if (*comment_id && !(*comment_id)->empty()) request["commentId"] = std::move(**comment_id);
  auto answer = kernel.call_kernel("proposeBatchWithComment", {std::move(request)});
  if (!answer) return answer;
  return attach_reference(std::move(*answer), arguments);
}

ToolResult space_suggestion_list(Kernel& kernel, const Json& arguments) {
  if (auto ok = pre_check("space_suggestion_list", arguments); !ok) {
    return std::unexpected(ok.error());
  }
  auto status = optional_string(arguments, "status");
  if (!status) return std::unexpected(std::move(status.error()));
  const std::string filter = status->value_or("all");
  if (!is_one_of(filter, kSuggestionStatuses)) return std::unexpected(invalid_arguments());
  auto doc_id = required_nonempty_string(arguments, "docId");
  if (!doc_id) return std::unexpected(std::move(doc_id.error()));
  auto decoded = decode_reference(*doc_id);
  if (!decoded) return std::unexpected(std::move(decoded.error()));

  auto answer = kernel.call_kernel("listSuggestions", {Json(std::move(*decoded)), Json(filter)});
  if (!answer) return answer;
  if (answer->is_null()) {
    return std::unexpected(
        CompanionError(ErrorCode::kDocumentNotFound, "Document not found").core());
  }
  const auto id = answer->is_object() ? answer->find("id") : answer->end();
  if (!answer->is_object() || id == answer->end() || !id->is_string()) {
    return std::unexpected(invalid_arguments());
  }
  const auto listed = answer->find("suggestions");
  if (listed == answer->end() || !listed->is_array()) return std::unexpected(invalid_arguments());

  Json kept = Json::array();
  const auto wanted_member = arguments.find("suggestionId");
  if (wanted_member == arguments.end()) {
    kept = *listed;
  } else if (wanted_member->is_null()) {
    kept = *listed;
    if (kept.empty()) {
      return std::unexpected(
          CompanionError(ErrorCode::kSuggestionNotFound, "Suggestion not found"));
    }
  } else {
    const auto wanted = id_text(*wanted_member);
    if (!wanted) return std::unexpected(invalid_arguments());
    for (const Json& suggestion : *listed) {
      if (!suggestion.is_object()) continue;
      const auto suggestion_id = suggestion.find("id");
      if (suggestion_id == suggestion.end()) continue;
      if ((suggestion_id->is_string() || suggestion_id->is_number()) &&
          id_text(*suggestion_id) == wanted) {
        kept.push_back(suggestion);
      }
    }
    if (kept.empty()) {
      return std::unexpected(
          CompanionError(ErrorCode::kSuggestionNotFound, "Suggestion not found"));
    }
  }
  Json result = std::move(*answer);
  const std::string reference = encode_reference(result["id"].get_ref<const std::string&>());
  result["suggestions"] = std::move(kept);
  result["reference"] = reference;
  return result;
}

}  // namespace quorvel::mcp
