/*
 * Turns a failed tool call's error into its JSON result, as text alone for the argument pre-check
 * and otherwise as an error object given twice, once as text and once as structured content.
 */
#include "mcp/tool_error.h"

#include <string>

namespace quorvel::mcp {

using wire::CompanionError;
using wire::ErrorCode;

Json tool_error_result(const CompanionError& error) {
  if (error.argument_check) {
    Json result = Json::object();
    result["content"] = Json::array({{{"type", "text"}, {"text", error.message}}});
    result["isError"] = true;
    return result;
  }

  const std::string_view domain = wire::fault_domain_name(wire::resolve_fault_domain(error));
  Json object = Json::object();
  // A code that is not ours, and an internal error, show nothing of what they carried.
  if (error.code == ErrorCode::kForeign || error.code == ErrorCode::kInternalError) {
    // A foreign code is replaced by the internal error's, but the fault domain still comes from
    // the error itself.
    object["code"] = wire::error_code_name(ErrorCode::kInternalError);
    object["faultDomain"] = domain;
    object["message"] = wire::kInternalErrorMessage;
    object["details"] = Json::object();
  } else {
    const std::string message = wire::shown_message(error);
    object["code"] = wire::error_code_name(error.code);
    object["faultDomain"] = domain;
    object["message"] = message.empty() ? std::string(wire::kInternalErrorMessage) : message;
    object["details"] = error.details;
  }

  Json wrapped = Json::object();
  wrapped["error"] = std::move(object);
  Json result = Json::object();
  // The text is written from `wrapped` before the next statement moves it away; the other way
  // round, it would lose the error object.
  result["content"] = Json::array({{{"type", "text"}, {"text", json::write_compact(wrapped)}}});
  result["structuredContent"] = std::move(wrapped);
  result["isError"] = true;
  return result;
}

}  // namespace quorvel::mcp
