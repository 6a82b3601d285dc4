#include "extension.h"

namespace quorvel::sandbox {
namespace {

using wire::ErrorCode;

constexpr char kCreateShape[] = "[{content, operationId, parentId?, baseTreeRevision?}]";
constexpr char kProposeShape[] =
    "[{docId, baseVersion, from, to, expected, replacement, operationId, author?, explanation?}]";
constexpr char kProposeWithCommentShape[] =
    "[{docId, baseVersion, from, to, expected, replacement, operationId, author?, explanation?, "
    "commentId}]";
constexpr char kBatchShape[] =
    "[{docId, baseVersion, suggestions: [{operationId, from, to, expected, replacement, "
    "explanation?, author?}], commentId?}]";

std::unexpected<Failure> malformed(std::string_view method, std::string_view shape) {
  return std::unexpected(
      Failure{ErrorCode::kInvalidInput,
              std::string(method) + " expects the arguments " + std::string(shape)});
}

// Typed reads of an object's members; any miss leaves `ok` false.
struct Fields {
  const Json& object;
  bool ok = object.is_object();

  const Json* member(const char* name) {
    if (!ok) return nullptr;
    const auto it = object.find(name);
    return it == object.end() || it->is_null() ? nullptr : &*it;
  }
  std::string text(const char* name) {
    const Json* value = member(name);
    if (value == nullptr || !value->is_string()) {
      ok = false;
      return {};
    }
    return value->get<std::string>();
  }
  std::optional<std::string> optional_text(const char* name) {
    const Json* value = member(name);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) {
      ok = false;
      return std::nullopt;
    }
    return value->get<std::string>();
  }
  std::uint64_t number(const char* name) {
    const Json* value = member(name);
    if (value == nullptr || !value->is_number_unsigned()) {
      ok = false;
      return 0;
    }
    return value->get<std::uint64_t>();
  }
  std::optional<std::uint64_t> optional_number(const char* name) {
    if (member(name) == nullptr) return std::nullopt;
    return number(name);
  }
};

// The kernel arguments of a document method: {"kernelBridgeVersion": 1, "kernelArguments": [...]}.
Outcome<const Json*> kernel_arguments(const Json& args) {
  if (args.is_object() && args.value("kernelBridgeVersion", Json()) == Json(1) &&
      args.contains("kernelArguments") && args["kernelArguments"].is_array()) {
    return &args["kernelArguments"];
  }
  return std::unexpected(Failure{ErrorCode::kInvalidInput, "Invalid kernel bridge arguments"});
}

bool is_status(std::string_view status) {
  return status == "all" || status == "pending" || status == "accepted" || status == "rejected" ||
         status == "conflicted";
}

}  // namespace

Outcome<Json> Extension::answer(std::string_view method, const Json& args) {
  std::lock_guard lock(mutex_);
  return answer_locked(method, args);
}

std::map<std::string, AgentInstance> Extension::instances() const {
  std::lock_guard lock(mutex_);
  return instances_;
}

Outcome<Json> Extension::answer_locked(std::string_view method, const Json& args) {
  if (method == "quorvel.runtime_status") return runtime_status(args);
  const auto arguments = kernel_arguments(args);
  if (!arguments) return std::unexpected(arguments.error());
  const Json& list = **arguments;
  const auto first_text = [&]() -> std::optional<std::string> {
    if (list.empty() || !list[0].is_string()) return std::nullopt;
    return list[0].get<std::string>();
  };

  if (method == "readReviewDocument") {
    const auto id = first_text();
    if (!id || list.size() != 1) return malformed(method, "[docId]");
    return space_.review_document(*id);
  }
  if (method == "readInstructions") {
    const auto scope = first_text();
    if (scope == "global" && list.size() == 1) {
      const std::string& text = space_.global_instructions();
      return text.empty() ? Json::object() : Json{{"content", text}};
    }
    if (scope == "document" && list.size() == 2 && list[1].is_string()) {
      const Document* found = space_.document(list[1].get<std::string>());
      if (found == nullptr || found->instructions.empty()) return Json::object();
      return Json{{"content", found->instructions}};
    }
    return malformed(method, R"(["global"] or ["document", docId])");
  }
  if (method == "getTreeSnapshot") {
    if (!list.empty()) return malformed(method, "[]");
    return space_.tree_snapshot();
  }
  if (method == "listSuggestions") {
    const auto id = first_text();
    if (!id || list.size() != 2 || !list[1].is_string() || !is_status(list[1].get<std::string>())) {
      return malformed(
          method,
          "[docId, status] with a status of all, pending, accepted, rejected or conflicted");
    }
    return space_.suggestion_list(*id, list[1].get<std::string>());
  }
  if (method == "createDocument") {
    if (list.size() != 1) return malformed(method, kCreateShape);
    return create_document(list[0]);
  }
  if (method == "propose" || method == "proposeWithComment" ||
      method == "proposeBatchWithComment") {
    if (list.size() != 1)
      return malformed(method, method == "propose" ? kProposeShape : kBatchShape);
    return propose(method, list[0]);
  }
  return std::unexpected(
      Failure{ErrorCode::kMethodNotFound, "The extension has no method " + std::string(method)});
}

Outcome<Json> Extension::runtime_status(const Json& args) {
  Fields fields{args};
  const std::string instance = fields.text("instanceId");
  const std::string version = fields.text("companionVersion");
  if (!fields.ok)
    return malformed("quorvel.runtime_status", "{instanceId, companionVersion, running}");
  AgentInstance& seen = instances_[instance];
  seen.companion_version = version;
  ++seen.reports;
  return Json{{"instanceId", instance}, {"reports", seen.reports}};
}

Outcome<Json> Extension::create_document(const Json& request) {
  Fields fields{request};
  std::string content = fields.text("content");
  const std::string operation = fields.text("operationId");
  const auto parent = fields.optional_text("parentId");
  const auto revision = fields.optional_number("baseTreeRevision");
  if (!fields.ok) return malformed("createDocument", kCreateShape);

  // The tree revision is a precondition, not part of the write: a retry takes a new snapshot
  // and must still find its first answer.
  Json operation_request = request;
  operation_request.erase("baseTreeRevision");
  auto replayed = operations_.replay("createDocument", operation_request, {operation});
  if (!replayed) return std::unexpected(replayed.error());
  if (*replayed) return **replayed;
  auto created = space_.create_document(std::move(content), parent, revision);
  if (created) operations_.record("createDocument", operation_request, {operation}, *created);
  return created;
}

Outcome<Json> Extension::propose(std::string_view method, const Json& request) {
  const bool batch = method == "proposeBatchWithComment";
  const char* shape = batch                 ? kBatchShape
                      : method == "propose" ? kProposeShape
                                            : kProposeWithCommentShape;
  Fields fields{request};
  ProposalRequest proposal;
  proposal.doc_id = fields.text("docId");
  proposal.base_version = fields.number("baseVersion");
  const auto read_item = [](Fields& item) {
    Proposal p;
    p.operation_id = item.text("operationId");
    p.range.from = item.number("from");
    p.range.to = item.number("to");
    p.expected = item.text("expected");
    p.replacement = item.text("replacement");
    p.explanation = item.optional_text("explanation").value_or("");
    p.author = item.optional_text("author").value_or("");
    return p;
  };
  if (batch) {
    proposal.comment_id = fields.optional_text("commentId");
    const Json* items = fields.member("suggestions");
    if (items == nullptr || !items->is_array() || items->empty()) return malformed(method, shape);
    for (const Json& item : *items) {
      Fields item_fields{item};
      proposal.items.push_back(read_item(item_fields));
      if (!item_fields.ok) return malformed(method, shape);
    }
  } else {
    proposal.items.push_back(read_item(fields));
    if (method == "proposeWithComment") proposal.comment_id = fields.text("commentId");
  }
  if (!fields.ok) return malformed(method, shape);

  std::vector<std::string> operations;
  for (const Proposal& p : proposal.items) operations.push_back(p.operation_id);
  auto replayed = operations_.replay(method, request, operations);
  if (!replayed) return std::unexpected(replayed.error());
  if (*replayed) return **replayed;

  const auto stored = space_.propose(proposal);
  if (!stored) return std::unexpected(stored.error());
  Json answer;
  if (batch) {
    Json suggestions = Json::array();
    for (const std::uint64_t id : *stored)
      suggestions.push_back(space_.suggestion_json(*space_.suggestion(id)));
    answer =
        Json{{"docId", proposal.doc_id}, {"version", space_.document(proposal.doc_id)->version}};
    if (proposal.comment_id) answer["commentId"] = *proposal.comment_id;
    answer["suggestions"] = std::move(suggestions);
  } else {
    answer = space_.suggestion_json(*space_.suggestion(stored->front()));
  }
  operations_.record(method, request, operations, answer);
  return answer;
}

}  // namespace quorvel::sandbox
