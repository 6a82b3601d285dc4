#include "mcp/tool_error.h"

#include <gtest/gtest.h>

#include <vector>

#include "mcp/tools/arguments.h"

namespace quorvel::mcp {
namespace {

using wire::BridgeFailure;
using wire::CompanionError;
using wire::ErrorCode;
using wire::FaultDomain;

TEST(ToolErrorResult, ConvertsEveryKindOfError) {
  const std::string validation =
      "Input validation error: Invalid arguments for tool space_suggest: from: expected integer";
  struct Case {
    const char* name;
    CompanionError error;
    std::string want;
  };
  CompanionError with_details(ErrorCode::kVersionConflict, "Document changed; read it again",
                              Json{{"currentVersion", 4}});
  CompanionError unknown_with_details = CompanionError::reported("NOT_A_CODE", "secret");
  unknown_with_details.details = Json{{"k", 1}};
  const auto full = [](const std::string& object) {
    const std::string escaped = Json(R"({"error":)" + object + "}").dump();
    return R"({"content":[{"type":"text","text":)" + escaped +
           R"(}],"structuredContent":{"error":)" + object + R"(},"isError":true})";
  };
  const std::vector<Case> cases = {
      {"validation form", validation_error("space_suggest", "from", "expected integer"),
       R"({"content":[{"type":"text","text":")" + validation + R"("}],"isError":true})"},
      {"the extension's words in the validation form",
       CompanionError::reported("INVALID_INPUT", validation),
       R"({"content":[{"type":"text","text":")" + validation + R"("}],"isError":true})"},
      {"a bridge failure in its words", CompanionError::bridge(BridgeFailure::kNoHost),
       full(
           R"({"code":"EXTENSION_OFFLINE","faultDomain":"edge","message":"Browser extension is offline. Open the Quorvel extension popup and connect the bridge.","details":{}})")},
      {"plain invalid input", CompanionError(ErrorCode::kInvalidInput, "Invalid tool arguments"),
       full(
           R"({"code":"INVALID_INPUT","faultDomain":"core","message":"Invalid tool arguments","details":{}})")},
      {"validation prefix under another code",
       CompanionError(ErrorCode::kInvalidCursor, "Input validation error: x"),
       full(
           R"({"code":"INVALID_CURSOR","faultDomain":"edge","message":"Input validation error: x","details":{}})")},
      {"unknown code", unknown_with_details,
       full(
           R"({"code":"INTERNAL_ERROR","faultDomain":"unknown","message":"Quorvel could not complete the operation.","details":{}})")},
      {"internal error keeps nothing",
       CompanionError(ErrorCode::kInternalError, "boom", Json{{"x", 1}})
           .with_domain(FaultDomain::kCore),
       full(
           R"({"code":"INTERNAL_ERROR","faultDomain":"core","message":"Quorvel could not complete the operation.","details":{}})")},
      {"empty message", CompanionError(ErrorCode::kIoError, ""),
       full(
           R"({"code":"IO_ERROR","faultDomain":"external","message":"Quorvel could not complete the operation.","details":{}})")},
      {"explicit edge domain",
       CompanionError(ErrorCode::kInvalidInput, "Invalid kernel bridge arguments")
           .with_domain(FaultDomain::kEdge),
       full(
           R"({"code":"INVALID_INPUT","faultDomain":"edge","message":"Invalid kernel bridge arguments","details":{}})")},
      {"details kept", std::move(with_details).with_domain(FaultDomain::kCore),
       full(
           R"({"code":"VERSION_CONFLICT","faultDomain":"core","message":"Document changed; read it again","details":{"currentVersion":4}})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::write_compact(tool_error_result(c.error)), c.want);
  }
}

TEST(ToolErrorResult, TextParsesBackToStructuredContent) {
  const Json result = tool_error_result(
      CompanionError(ErrorCode::kFolderNotFound, "Folder not found: a/\xE4\xB8\xAD\"b\"",
                     Json{{"path", "a/\xE4\xB8\xAD"}, {"n", nullptr}})
          .with_domain(FaultDomain::kCore));
  EXPECT_EQ(Json::parse(result["content"][0]["text"].get<std::string>()),
            result["structuredContent"]);
}

}  // namespace
}  // namespace quorvel::mcp
