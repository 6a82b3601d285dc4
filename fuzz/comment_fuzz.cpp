// The comment normaliser against its table: the eight members in order, each taken from the
// comment when it has the right type and defaulted otherwise; anything but an object with a
// string "id" is refused.
#include <cstdint>

#include "json/json.h"
#include "mcp/tools/document_steps.h"
#include "support/check.h"
#include "support/input.h"

namespace {

using quorvel::Json;

Json string_or(const Json& comment, const char* name, const char* fallback) {
  const auto it = comment.find(name);
  return it != comment.end() && it->is_string() ? *it : Json(fallback);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const auto comment = json::parse(fuzz::as_text(data, size));
  if (!comment) return 0;
  const auto normalized = mcp::normalize_comment(*comment);
  if (!comment->is_object() || !comment->contains("id") || !(*comment)["id"].is_string()) {
    FUZZ_CHECK(!normalized.has_value());
    FUZZ_CHECK(normalized.error().code == quorvel::wire::ErrorCode::kInvalidResponse);
    FUZZ_CHECK(normalized.error().message == "Invalid review document");
    return 0;
  }
  FUZZ_CHECK(normalized.has_value());
  const Json& c = *comment;
  Json want = Json::object();
  want["id"] = c["id"];
  want["docId"] = string_or(c, "docId", "");
  want["quote"] = string_or(c, "quote", "");
  want["body"] = string_or(c, "body", "");
  want["anchor"] = c.contains("anchor") ? c["anchor"] : Json(nullptr);
  want["resolved"] = c.contains("resolved") && c["resolved"].is_object();
  want["status"] = string_or(c, "status", "unknown");
  want["stale"] = c.contains("stale") && c["stale"].is_boolean() && c["stale"].get<bool>();
  // Member order counts: compare the written text.
  FUZZ_CHECK(json::write_compact(*normalized) == json::write_compact(want));
  return 0;
}
