#include "mcp/tools/dispatcher.h"

#include <array>
#include <utility>

#include "ids/identifier.h"
#include "mcp/tools/arguments.h"
#include "mcp/tools/handlers.h"

namespace quorvel::mcp {

using wire::CompanionError;
using wire::ErrorCode;

namespace {

using ToolHandler = ToolResult (*)(Kernel& kernel, const Json& arguments);

struct ToolEntry {
  std::string_view name;
  ToolHandler handler;
};

constexpr std::array<ToolEntry, 8> kHandlers{{
    {"space_document_create", space_document_create},
    {"space_document_read", space_document_read},
    {"space_folder_list", space_folder_list},
    {"space_document_find", space_document_find},
    {"space_comment_list", space_comment_list},
    {"space_suggest", space_suggest},
    {"space_suggest_batch", space_suggest_batch},
    {"space_suggestion_list", space_suggestion_list},
}};

// Absent or null arguments are an empty object; any other non-object is refused.
Checked<Json> normalize_arguments(const Json* arguments) {
  if (arguments == nullptr || arguments->is_null()) return Json::object();
  if (arguments->is_object()) return *arguments;
  return std::unexpected(invalid_arguments());
}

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

}  // namespace

ToolResult call_tool(Kernel& kernel, std::string_view name, const Json* arguments) {
  auto normalized = normalize_arguments(arguments);
  if (!normalized) return std::unexpected(std::move(normalized.error()));
  for (const ToolEntry& entry : kHandlers) {
    if (entry.name == name) return entry.handler(kernel, *normalized);
  }
  return std::unexpected(
      CompanionError(ErrorCode::kMethodNotFound, "Tool " + std::string(name) + " not found"));
}

ToolResult read_review_document(Kernel& kernel, std::string_view id,
                                std::optional<std::uint64_t> expected_version) {
  auto document_id = decode_reference(id);
  if (!document_id) return std::unexpected(std::move(document_id.error()));
  auto document = kernel.call_kernel("readReviewDocument", {Json(std::move(*document_id))});
  if (!document) return document;
  if (document->is_null()) {
    return std::unexpected(
        CompanionError(ErrorCode::kDocumentNotFound, "Document not found").core());
  }
  if (!has_review_shape(*document)) {
    return std::unexpected(CompanionError(ErrorCode::kInvalidResponse, "Invalid review document"));
  }
  const Json& version = (*document)["version"];
  if (expected_version && *non_negative_integer(version) != *expected_version) {
    Json details = Json::object();
    details["currentVersion"] = version;
    return std::unexpected(CompanionError(ErrorCode::kVersionConflict,
                                          "Document changed; read it again", std::move(details))
                               .core());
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

}  // namespace quorvel::mcp
