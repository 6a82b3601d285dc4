#include "mcp/tools/document_steps.h"

#include <utility>
#include <vector>

#include "ids/identifier.h"

namespace quorvel::mcp {

using wire::CompanionError;
using wire::ErrorCode;

namespace {

bool has_review_shape(const Json& document) {
  if (!document.is_object()) return false;
  const auto is = [&](const char* name, bool (Json::*test)() const noexcept) {
    const auto it = document.find(name);
    return it != document.end() && ((*it).*test)();
  };
  const auto version = document.find("version");
  return is("id", &Json::is_string) && is("title", &Json::is_string) &&
         is("content", &Json::is_string) && version != document.end() &&
         non_negative_integer(*version).has_value() && is("suggestions", &Json::is_array) &&
         is("comments", &Json::is_array);
}

const std::string* string_member(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

Json string_or(const Json& object, const char* name, const char* fallback) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? *it : Json(fallback);
}

}  // namespace

Expected<Json> read_decoded_document(wire::Extension& extension, std::string document_id,
                                     std::optional<std::uint64_t> expected_version) {
  auto document = extension.call("readReviewDocument", {Json(std::move(document_id))});
  if (!document) return document;
  if (document->is_null()) {
    return std::unexpected(CompanionError(ErrorCode::kDocumentNotFound, "Document not found"));
  }
  if (!has_review_shape(*document)) {
    return std::unexpected(CompanionError(ErrorCode::kInvalidResponse, "Invalid review document"));
  }
  const Json& version = (*document)["version"];
  if (expected_version && *non_negative_integer(version) != *expected_version) {
    Json details = Json::object();
    details["currentVersion"] = version;
    return std::unexpected(CompanionError(ErrorCode::kVersionConflict,
                                          "Document changed; read it again", std::move(details)));
  }
  return document;
}

Json attach_reference(Json value, const Json& arguments) {
  if (!value.is_object()) return value;
  const std::string* id = string_member(value, "docId");
  if (id == nullptr && arguments.is_object()) id = string_member(arguments, "docId");
  if (id == nullptr) id = string_member(value, "id");
  if (id == nullptr && arguments.is_object()) id = string_member(arguments, "id");
  if (id == nullptr) return value;
  auto decoded = decode_reference(*id);
  if (!decoded || decoded->empty()) return value;
  const std::string* own = string_member(value, "reference");
  std::string reference = own != nullptr && !own->empty() ? *own : encode_reference(*decoded);
  value["reference"] = std::move(reference);
  return value;
}

std::string operation_id(const std::optional<std::string>& given) {
  if (given && !given->empty()) return *given;
  return ids::make_identifier();
}

Expected<Json> normalize_comment(const Json& comment) {
  // The comments come with the extension's review document: one without its id is a malformed
  // document, not a fault of the agent's arguments.
  const auto malformed = [] {
    return std::unexpected(CompanionError(ErrorCode::kInvalidResponse, "Invalid review document"));
  };
  if (!comment.is_object()) return malformed();
  const auto id = comment.find("id");
  if (id == comment.end() || !id->is_string()) return malformed();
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

Expected<Json> read_collaboration(wire::Extension& extension, const std::string& document_id) {
  std::vector<std::string> texts;
  const auto collect = [&texts](const Json& answer) {
    if (!answer.is_object()) return;
    const auto content = answer.find("content");
    if (content != answer.end() && content->is_string() &&
        !content->get_ref<const std::string&>().empty()) {
      texts.push_back(content->get<std::string>());
    }
  };
  auto global = extension.call("readInstructions", {Json("global")});
  if (!global) return global;
  collect(*global);
  if (!document_id.empty()) {
    auto own = extension.call("readInstructions", {Json("document"), Json(document_id)});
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

}  // namespace quorvel::mcp
