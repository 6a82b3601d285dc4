// space_comment_list, space_suggest, space_suggest_batch and space_suggestion_list: each
// tool's parameters, their mapper, its handler and its declaration.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mcp/tools/document_steps.h"
#include "mcp/tools/support/cursor.h"
#include "mcp/tools/tool.h"

namespace quorvel::mcp {

using wire::CompanionError;
using wire::ErrorCode;

namespace {

// ---- space_comment_list

struct CommentListParams {
  std::string document_id;  // decoded
  std::optional<std::string> status;
  PageArguments page;
};

// The pre-check has passed status, limit and cursor already.
Expected<CommentListParams> map_comment_list(const Json& arguments) {
  CommentListParams params;
  ArgumentMapper mapper(arguments);
  mapper.document_reference("docId", params.document_id);
  mapper.optional_string("status", params.status);
  mapper.page(params.page);
  return mapper.result(std::move(params));
}

// Read after the document: the pre-check does not look into the array.
Expected<std::optional<std::vector<std::string>>> map_comment_ids(const Json& arguments) {
  return optional_string_array(arguments, "commentIds");
}

Expected<Json> list_comments(wire::Extension& extension, CommentListParams params,
                             AfterCall<std::optional<std::vector<std::string>>> late,
                             const Json& arguments) {
  auto document = read_decoded_document(extension, params.document_id, std::nullopt);
  if (!document) return document;
  auto read_comment_ids = late.read();
  if (!read_comment_ids) return pass_up(read_comment_ids);
  const std::optional<std::vector<std::string>>& comment_ids = *read_comment_ids;

  std::vector<Json> kept;
  std::uint64_t pending = 0;
  for (const Json& comment : (*document)["comments"]) {
    auto normalized = normalize_comment(comment);
    if (!normalized) return normalized;
    const std::string& id = (*normalized)["id"].get_ref<const std::string&>();
    const std::string& comment_status = (*normalized)["status"].get_ref<const std::string&>();
    if (comment_ids &&
        std::find(comment_ids->begin(), comment_ids->end(), id) == comment_ids->end()) {
      continue;
    }
    if (params.status && *params.status != comment_status) continue;
    pending += comment_status == "pending";
    kept.push_back(std::move(*normalized));
  }

  // The query as given: another spelling of the same document is another query.
  const auto as_given = [&](const char* name) {
    const auto it = arguments.find(name);
    return it == arguments.end() ? Json(nullptr) : *it;
  };
  Json fingerprint_value =
      Json::array({arguments.at("docId"), as_given("commentIds"), as_given("status"), Json(kept)});
  auto page = paginate(kept, params.page.limit, params.page.cursor, fingerprint_value);
  if (!page) return pass_up(page);

  Json result = Json::object();
  result["docId"] = std::move(params.document_id);
  result["version"] = (*document)["version"];
  result["total"] = static_cast<std::uint64_t>(kept.size());
  result["pending"] = pending;
  add_page(result, std::move(*page));
  return attach_reference(std::move(result), arguments);
}

// ---- space_suggest

struct SuggestParams {
  std::string document_id;  // decoded
  std::optional<std::string> comment_id;
  std::optional<std::string> author;
  std::optional<std::string> explanation;
  std::uint64_t base_version = 0;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::string expected;
  std::string replacement;
  std::optional<std::string> operation_id;
};

Expected<SuggestParams> map_suggest(const Json& arguments) {
  SuggestParams params;
  ArgumentMapper mapper(arguments);
  mapper.document_reference("docId", params.document_id);
  mapper.optional_string("commentId", params.comment_id);
  mapper.optional_string("author", params.author);
  mapper.optional_string("explanation", params.explanation);
  mapper.required_integer("baseVersion", params.base_version);
  mapper.required_integer("from", params.from);
  mapper.required_integer("to", params.to);
  mapper.required_string("expected", params.expected);
  mapper.required_string("replacement", params.replacement);
  mapper.optional_string("operationId", params.operation_id);
  return mapper.result(std::move(params));
}

Expected<Json> suggest(wire::Extension& extension, SuggestParams params, const Json& arguments) {
  Json request = Json::object();
  request["docId"] = std::move(params.document_id);
  request["baseVersion"] = params.base_version;
  request["from"] = params.from;
  request["to"] = params.to;
  request["expected"] = std::move(params.expected);
  request["replacement"] = std::move(params.replacement);
  request["operationId"] = operation_id(params.operation_id);
  if (params.author && !params.author->empty()) request["author"] = std::move(*params.author);
  if (params.explanation && !params.explanation->empty()) {
    request["explanation"] = std::move(*params.explanation);
  }
  const bool with_comment = params.comment_id.has_value();
  if (with_comment) request["commentId"] = std::move(*params.comment_id);

  auto answer =
      extension.call(with_comment ? "proposeWithComment" : "propose", {std::move(request)});
  if (!answer) return answer;
  return attach_reference(std::move(*answer), arguments);
}

// ---- space_suggest_batch

// What a batch item may hold, as the item schema of "suggestions" in the tool's catalog
// schema says: its members (any other refuses the item), the most characters of `expected`
// and `replacement`, and the authors it may name.
struct BatchItemRules {
  std::vector<std::string> members;
  std::optional<std::uint64_t> max_expected;
  std::optional<std::uint64_t> max_replacement;
  std::optional<std::vector<std::string>> authors;
};

struct BatchItem {
  std::optional<std::string> operation_id;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::string expected;
  std::string replacement;
  std::optional<std::string> explanation;
  std::optional<std::string> author;
};

struct SuggestBatchParams {
  std::string document_id;  // decoded
  std::vector<BatchItem> items;
  std::uint64_t base_version = 0;
  std::optional<std::string> comment_id;
};

bool is_one_of(std::string_view text, const std::vector<std::string>& allowed) {
  return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

// The member `name` of an object, or nullptr.
const Json* member_of(const Json* object, const char* name) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto it = object->find(name);
  return it == object->end() ? nullptr : &*it;
}

BatchItemRules batch_item_rules(const Json& input_schema) {
  BatchItemRules rules;
  const Json* items =
      member_of(member_of(member_of(&input_schema, "properties"), "suggestions"), "items");
  const Json* properties = member_of(items, "properties");
  if (properties == nullptr || !properties->is_object()) return rules;
  for (const auto& [name, property] : properties->items()) rules.members.push_back(name);
  const auto max_length = [&](const char* name) -> std::optional<std::uint64_t> {
    const Json* bound = member_of(member_of(properties, name), "maxLength");
    return bound ? non_negative_integer(*bound) : std::nullopt;
  };
  rules.max_expected = max_length("expected");
  rules.max_replacement = max_length("replacement");
  if (const Json* authors = member_of(member_of(properties, "author"), "enum");
      authors != nullptr && authors->is_array()) {
    rules.authors.emplace();
    for (const Json& author : *authors) {
      if (author.is_string()) rules.authors->push_back(author.get<std::string>());
    }
  }
  return rules;
}

Expected<BatchItem> map_batch_item(const Json& item, const BatchItemRules& rules) {
  if (!item.is_object()) return std::unexpected(invalid_arguments());
  for (const auto& entry : item.items()) {
    if (!is_one_of(entry.key(), rules.members)) return std::unexpected(invalid_arguments());
  }
  BatchItem mapped;
  ArgumentMapper mapper(item);
  mapper.optional_string("operationId", mapped.operation_id);
  mapper.required_integer("from", mapped.from);
  mapper.required_integer("to", mapped.to);
  // Both are read as strings before either length is judged.
  mapper.required_string("expected", mapped.expected);
  mapper.required_string("replacement", mapped.replacement);
  for (const auto& [text, bound] : {std::pair{&mapped.expected, rules.max_expected},
                                    std::pair{&mapped.replacement, rules.max_replacement}}) {
    if (mapper.ok() && bound && character_count(*text) > *bound) {
      std::string failure = "expected text of at most ";
      failure += std::to_string(*bound);
      failure += " characters";
      mapper.fail(validation_error("space_suggest_batch", "suggestions", failure));
    }
  }
  mapper.optional_string("explanation", mapped.explanation);
  mapper.optional_string("author", mapped.author);
  // An empty author counts as none.
  mapper.require(!mapped.author || mapped.author->empty() || !rules.authors ||
                 is_one_of(*mapped.author, *rules.authors));
  return mapper.result(std::move(mapped));
}

Expected<SuggestBatchParams> map_suggest_batch(const Json& arguments, const Json& input_schema) {
  SuggestBatchParams params;
  ArgumentMapper mapper(arguments);
  mapper.document_reference("docId", params.document_id);
  const auto suggestions = arguments.find("suggestions");
  mapper.require(suggestions != arguments.end() && suggestions->is_array());
  if (mapper.ok()) {
    const BatchItemRules rules = batch_item_rules(input_schema);
    for (const Json& item : *suggestions) {
      auto mapped = map_batch_item(item, rules);
      if (!mapped) return pass_up(mapped);
      params.items.push_back(std::move(*mapped));
    }
  }
  mapper.required_integer("baseVersion", params.base_version);
  mapper.optional_string("commentId", params.comment_id);
  return mapper.result(std::move(params));
}

Expected<Json> suggest_batch(wire::Extension& extension, SuggestBatchParams params,
                             const Json& arguments) {
  Json items = Json::array();
  for (BatchItem& item : params.items) {
    Json request = Json::object();
    request["operationId"] = operation_id(item.operation_id);
    request["from"] = item.from;
    request["to"] = item.to;
    request["expected"] = std::move(item.expected);
    request["replacement"] = std::move(item.replacement);
    if (item.explanation && !item.explanation->empty()) {
      request["explanation"] = std::move(*item.explanation);
    }
    if (item.author && !item.author->empty()) request["author"] = std::move(*item.author);
    items.push_back(std::move(request));
  }
  Json request = Json::object();
  request["docId"] = std::move(params.document_id);
  request["baseVersion"] = params.base_version;
  request["suggestions"] = std::move(items);
  if (params.comment_id && !params.comment_id->empty()) {
    request["commentId"] = std::move(*params.comment_id);
  }
  auto answer = extension.call("proposeBatchWithComment", {std::move(request)});
  if (!answer) return answer;
  return attach_reference(std::move(*answer), arguments);
}

// ---- space_suggestion_list

// Which suggestions to keep: absent keeps all, null keeps all but finds none in an empty
// list, a number or a string keeps those with that ID (by its text).
struct SuggestionPick {
  bool given = false;
  std::optional<std::string> id_text;
};

struct SuggestionListParams {
  std::string status;
  std::string document_id;  // decoded
};

// The text a suggestionId names: a number's decimal text or a string as it is.
std::optional<std::string> id_text(const Json& id) {
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number()) return id.dump();
  return std::nullopt;
}

// Read after the list.
Expected<SuggestionPick> map_pick(const Json& arguments) {
  const auto wanted = arguments.find("suggestionId");
  if (wanted == arguments.end()) return SuggestionPick{};
  if (wanted->is_null()) return SuggestionPick{true, std::nullopt};
  auto text = id_text(*wanted);
  if (!text) return std::unexpected(invalid_arguments());
  return SuggestionPick{true, std::move(text)};
}

// The pre-check has held status to the five values already.
Expected<SuggestionListParams> map_suggestion_list(const Json& arguments) {
  SuggestionListParams params;
  std::optional<std::string> status;
  ArgumentMapper mapper(arguments);
  mapper.optional_string("status", status);
  params.status = status.value_or("all");
  mapper.document_reference("docId", params.document_id);
  return mapper.result(std::move(params));
}

Expected<Json> list_suggestions(wire::Extension& extension, SuggestionListParams params,
                                AfterCall<SuggestionPick> late, const Json&) {
  auto answer =
      extension.call("listSuggestions", {Json(std::move(params.document_id)), Json(params.status)});
  if (!answer) return answer;
  if (answer->is_null()) {
    return std::unexpected(CompanionError(ErrorCode::kDocumentNotFound, "Document not found"));
  }
  // An answer without its id or its list is the extension's fault, not the agent's.
  const auto malformed = [] {
    return std::unexpected(CompanionError(ErrorCode::kInvalidResponse, "Invalid suggestion list"));
  };
  const auto id = answer->is_object() ? answer->find("id") : answer->end();
  if (!answer->is_object() || id == answer->end() || !id->is_string()) return malformed();
  const auto listed = answer->find("suggestions");
  if (listed == answer->end() || !listed->is_array()) return malformed();
  auto pick = late.read();
  if (!pick) return pass_up(pick);

  Json kept = Json::array();
  if (!pick->given || !pick->id_text) {
    kept = *listed;
  } else {
    for (const Json& suggestion : *listed) {
      if (!suggestion.is_object()) continue;
      const auto suggestion_id = suggestion.find("id");
      if (suggestion_id == suggestion.end()) continue;
      if ((suggestion_id->is_string() || suggestion_id->is_number()) &&
          id_text(*suggestion_id) == pick->id_text) {
        kept.push_back(suggestion);
      }
    }
  }
  if (pick->given && kept.empty()) {
    return std::unexpected(CompanionError(ErrorCode::kSuggestionNotFound, "Suggestion not found"));
  }
  Json result = std::move(*answer);
  const std::string reference = encode_reference(result["id"].get_ref<const std::string&>());
  result["suggestions"] = std::move(kept);
  result["reference"] = reference;
  return result;
}

}  // namespace

QUORVEL_TOOL_READING_AFTER_CALL(space_comment_list, map_comment_list, map_comment_ids,
                                list_comments)
QUORVEL_TOOL(space_suggest, map_suggest, suggest)
QUORVEL_TOOL(space_suggest_batch, map_suggest_batch, suggest_batch)
QUORVEL_TOOL_READING_AFTER_CALL(space_suggestion_list, map_suggestion_list, map_pick,
                                list_suggestions)

}  // namespace quorvel::mcp
