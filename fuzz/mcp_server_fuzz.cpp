// Whole MCP sessions through the server loop, with the extension behind the tools played by
// the input too. Whatever the agent writes and whatever the extension answers, the loop ends
// normally and every answer is one JSON-RPC 2.0 line with a result or an error; a tool's
// result carries its value as text that parses.
//
// Input: a read size selector, the agent's bytes, then optionally "\n--kernel--\n" and the
// extension's answers to the tools' kernel calls, one a line: JSON for a result, or "!CODE
// message" for an error. Calls beyond the script find the extension offline.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fakes/scripted_stream.h"
#include "mcp/server.h"
#include "mcp/tools/dispatcher.h"
#include "support/check.h"
#include "support/input.h"
#include "wire/errors.h"

namespace {

using quorvel::Json;
using quorvel::wire::CompanionError;

class ScriptedExtension final : public quorvel::wire::Extension {
 public:
  explicit ScriptedExtension(std::string_view script) {
    if (!script.empty()) {
      for (std::string_view line : quorvel::fuzz::split_all(script, '\n')) answers_.push_back(line);
    }
  }

  quorvel::Expected<Json> call(std::string_view, std::vector<Json> arguments) override {
    FUZZ_CHECK(arguments.size() <= 4);
    if (answers_.empty()) {
      return std::unexpected(CompanionError::bridge(quorvel::wire::BridgeFailure::kNoHost));
    }
    const std::string_view answer = answers_.front();
    answers_.pop_front();
    if (answer.starts_with('!')) {
      const std::size_t blank = answer.find(' ');
      return std::unexpected(CompanionError::reported(
          std::string(answer.substr(1, blank - 1)),
          blank == std::string_view::npos ? std::string() : std::string(answer.substr(blank + 1))));
    }
    auto value = quorvel::json::parse(answer);
    if (!value)
      return std::unexpected(
          CompanionError::bridge(quorvel::wire::BridgeFailure::kMalformedResponse));
    return std::move(*value);
  }

 private:
  std::deque<std::string_view> answers_;
};

// The "id" of every request line that parses as an object: each answer must carry one of
// them unchanged, or null for a line that did not parse.
std::vector<Json> request_ids(std::string_view agent) {
  std::vector<Json> ids;
  for (std::string_view line : quorvel::fuzz::split_all(agent, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto request = quorvel::json::parse(line);
    if (request && request->is_object() && request->contains("id")) ids.push_back((*request)["id"]);
  }
  return ids;
}

void check_answer(std::string_view line, const std::vector<Json>& ids) {
  FUZZ_CHECK(line.ends_with('\n'));
  line.remove_suffix(1);
  FUZZ_CHECK(line.find('\n') == std::string_view::npos);
  const auto answer = quorvel::json::parse(line);
  FUZZ_CHECK(answer && answer->is_object());
  FUZZ_CHECK((*answer)["jsonrpc"] == "2.0" && answer->contains("id"));
  const Json& id = (*answer)["id"];
  FUZZ_CHECK(id.is_null() || std::find(ids.begin(), ids.end(), id) != ids.end());
  FUZZ_CHECK(answer->contains("result") != answer->contains("error"));
  if (answer->contains("error")) {
    const Json& error = (*answer)["error"];
    FUZZ_CHECK(error["code"].is_number_integer() && error["message"].is_string());
    const int code = error["code"];
    FUZZ_CHECK(code == -32700 || code == -32600 || code == -32601 || code == -32602);
    return;
  }
  const Json& result = (*answer)["result"];
  if (!result.is_object() || !result.contains("content")) return;
  // A tool call's result: its value as one text item that parses.
  const Json& content = result["content"];
  FUZZ_CHECK(content.is_array() && !content.empty() && content[0]["type"] == "text");
  FUZZ_CHECK(content[0]["text"].is_string());
  const auto value = quorvel::json::parse(content[0]["text"].get_ref<const std::string&>());
  if (result.contains("structuredContent")) {
    FUZZ_CHECK(value.has_value() && *value == result["structuredContent"]);
  } else if (!result.value("isError", false)) {
    FUZZ_CHECK(value.has_value());
  }  // else the short validation form: plain text
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  if (size == 0) return 0;
  const std::size_t chunk = fuzz::chunk_size(data[0]);
  const auto [agent, script] =
      fuzz::split_once(fuzz::as_text(data + 1, size - 1), "\n--kernel--\n");

  ScriptedExtension kernel(script);
  const mcp::ToolCaller tools = [&](const mcp::Tool& tool, const Json* arguments) {
    return mcp::call_tool(kernel, tool, arguments);
  };
  testing::ScriptedStream input(agent, chunk);
  const std::vector<Json> ids = request_ids(agent);
  std::size_t answers = 0;
  const mcp::OutputWriter output = [&](std::string_view line) {
    check_answer(line, ids);
    ++answers;
    return true;
  };
  FUZZ_CHECK(mcp::serve(input.reader(), output, tools).status == 0);
  FUZZ_CHECK(answers <= static_cast<std::size_t>(std::count(agent.begin(), agent.end(), '\n')) + 1);
  return 0;
}
