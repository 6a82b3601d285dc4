#include "mcp/tool_error.h"

#include <string_view>

namespace quorvel::mcp {

using wire::CompanionError;
using wire::ErrorCode;

namespace {

constexpr std::string_view kValidationPrefix = "Input validation error";

}  // namespace

Json tool_error_result(const CompanionError& error) {
  if (error.code == wire::error_code_name(ErrorCode::kInvalidInput) &&
      error.message.starts_with(kValidationPrefix)) {
    Json result = Json::object();
    result["content"] = Json::array({{{"type", "text"}, {"text", error.message}}});
    result["isError"] = true;
    return result;
  }

  const auto code = wire::find_error_code(error.code);
  const std::string_view domain = wire::fault_domain_name(wire::resolve_fault_domain(error));
  Json object = Json::object();
  if (!code || *code == ErrorCode::kInternalError) {
    object["code"] = wire::error_code_name(ErrorCode::kInternalError);
    object["faultDomain"] = domain;
    object["message"] = wire::kInternalErrorMessage;
    object["details"] = Json::object();
  } else {
    object["code"] = error.code;
    object["faultDomain"] = domain;
    object["message"] =
        error.message.empty() ? std::string(wire::kInternalErrorMessage) : error.message;
    object["details"] = error.details;
  }

  Json wrapped = Json::object();
  wrapped["error"] = std::move(object);
  Json result = Json::object();
  result["content"] = Json::array({{{"type", "text"}, {"text", json::write_compact(wrapped)}}});
  result["structuredContent"] = std::move(wrapped);
  result["isError"] = true;
  return result;
}

}  // namespace quorvel::mcp
