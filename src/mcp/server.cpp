#include "mcp/server.h"

#include <array>
#include <cstring>
#include <optional>

#include "bridge/heartbeat.h"
#include "bridge/profile.h"
#include "cli/dispatch.h"
#include "cli/output.h"
#include "ids/identifier.h"
#include "mcp/catalog/catalog.h"
#include "mcp/errors.h"
#include "mcp/skills/skill.h"
#include "mcp/tools/dispatcher.h"
#include "platform/platform.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quorvel::mcp {
namespace {

constexpr std::array<std::string_view, 4> kProtocolVersions{"2024-11-05", "2025-03-26",
                                                            "2025-06-18", "2025-11-25"};
constexpr std::string_view kLatestProtocolVersion = kProtocolVersions.back();

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

// The outcome of one method: a result or a JSON-RPC error.
struct RpcError {
  int code;
  std::string message;
};
using MethodOutcome = std::expected<Json, RpcError>;

void append_answer(std::string& out, const Json& id, MethodOutcome outcome) {
  Json answer = Json::object();
  answer["jsonrpc"] = "2.0";
  answer["id"] = id;
  if (outcome) {
    answer["result"] = std::move(*outcome);
  } else {
    Json error = Json::object();
    error["code"] = outcome.error().code;
    error["message"] = std::move(outcome.error().message);
    answer["error"] = std::move(error);
  }
  json::append_compact(out, answer);
  out += '\n';
}

// A string member of an object "params", if there is one.
const std::string* string_param(const Json* params, const char* name) {
  if (params == nullptr || !params->is_object()) return nullptr;
  const auto it = params->find(name);
  if (it == params->end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

Json single_member(const char* name, Json value) {
  Json object = Json::object();
  object[name] = std::move(value);
  return object;
}

MethodOutcome initialize(const Json* params) {
  std::string_view version = kLatestProtocolVersion;
  if (const std::string* asked = string_param(params, "protocolVersion")) {
    for (std::string_view known : kProtocolVersions) {
      if (*asked == known) version = known;
    }
  }
  const ContractCatalog& catalog = contract_catalog();
  Json result = Json::object();
  result["protocolVersion"] = version;
  result["capabilities"] = catalog.capabilities;
  Json server_info = Json::object();
  server_info["name"] = "Quorvel";
  server_info["version"] = cli::kVersion;
  result["serverInfo"] = std::move(server_info);
  result["instructions"] = catalog.instructions;
  return result;
}

Json tool_success_result(Json value) {
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = json::write_compact(value);
  Json result = Json::object();
  result["content"] = Json::array({std::move(item)});
  if (value.is_object()) result["structuredContent"] = std::move(value);
  return result;
}

MethodOutcome call_tool_method(const Json* params, const std::string& profile) {
  const std::string* name = string_param(params, "name");
  if (name == nullptr) return std::unexpected(RpcError{kInvalidParams, "Invalid params"});
  if (!is_catalog_tool(contract_catalog(), *name)) {
    return std::unexpected(RpcError{kInvalidParams, "Tool " + *name + " not found"});
  }
  const auto arguments = params->find("arguments");
  auto outcome = call_tool(profile, *name, arguments == params->end() ? nullptr : &*arguments);
  if (!outcome) return tool_error_result(outcome.error());
  return tool_success_result(std::move(*outcome));
}

MethodOutcome answer_method(std::string_view method, const Json* params,
                            const std::string& profile) {
  if (method == "initialize") return initialize(params);
  if (method == "ping") return Json::object();
  if (method == "tools/list") return single_member("tools", contract_catalog().tools);
  if (method == "tools/call") return call_tool_method(params, profile);
  if (method == "skills/list") return single_member("skills", Json::array({skill_descriptor()}));
  if (method == "skills/get") {
    const std::string* uri = string_param(params, "uri");
    if (uri == nullptr) return std::unexpected(RpcError{kInvalidParams, "Invalid params"});
    auto skill = get_skill(*uri);
    if (!skill) return std::unexpected(RpcError{kInvalidParams, *uri + " is not a known skill"});
    return single_member("skill", std::move(*skill));
  }
  if (method == "resources/list") {
    return single_member("resources", Json::array({skill_resource_entry()}));
  }
  if (method == "resources/read") {
    const std::string* uri = string_param(params, "uri");
    if (uri == nullptr) return std::unexpected(RpcError{kInvalidParams, "Invalid params"});
    auto contents = read_resource(*uri);
    if (!contents) {
      return std::unexpected(RpcError{kInvalidParams, *uri + " is not a readable resource"});
    }
    return single_member("contents", Json::array({std::move(*contents)}));
  }
  if (method == "resources/directory/read") {
    const std::string* uri = string_param(params, "uri");
    return std::unexpected(
        RpcError{kInvalidParams, (uri ? *uri : std::string()) + " is not a directory resource"});
  }
  if (method.empty()) return std::unexpected(RpcError{kInvalidRequest, "Invalid Request"});
  return std::unexpected(RpcError{kMethodNotFound, "Method not found"});
}

}  // namespace

void handle_line(std::string_view line, const std::string& profile, std::string& out) {
  if (text::is_all_white_space(line)) return;
  auto parsed = json::parse(line);
  if (!parsed) {
    append_answer(out, nullptr, std::unexpected(RpcError{kParseError, "Parse error"}));
    return;
  }
  const Json& request = *parsed;
  // Batches and other non-objects get no answer, nor do notifications (no "id").
  if (!request.is_object()) return;
  const auto id = request.find("id");
  if (id == request.end()) return;

  const auto method_member = request.find("method");
  const std::string_view method = method_member != request.end() && method_member->is_string()
                                      ? method_member->get_ref<const std::string&>()
                                      : std::string_view();
  if (method.starts_with("notifications/")) return;
  const auto params_member = request.find("params");
  const Json* params = params_member == request.end() ? nullptr : &*params_member;
  append_answer(out, *id, answer_method(method, params, profile));
}

int serve(const InputReader& input, const OutputWriter& output, const std::string& profile) {
  std::array<char, 64 * 1024> buffer;
  std::string pending;  // the start of a line whose end has not arrived yet
  std::string answer;

  // Handles one complete line; false when the loop must stop with `status`.
  int status = 0;
  auto handle = [&](std::string_view line) {
    if (!text::is_valid_utf8(line)) {
      status = 0;
      return false;
    }
    answer.clear();
    handle_line(line, profile, answer);
    if (!answer.empty() && !output(answer)) {
      status = 1;
      return false;
    }
    return true;
  };

  for (;;) {
    const std::optional<std::size_t> got = input(buffer.data(), buffer.size());
    if (!got) return 0;
    if (*got == 0) break;
    std::string_view chunk(buffer.data(), *got);
    while (!chunk.empty()) {
      const void* found = std::memchr(chunk.data(), '\n', chunk.size());
      if (found == nullptr) {
        pending.append(chunk);
        break;
      }
      const std::size_t length = static_cast<const char*>(found) - chunk.data();
      std::string_view line;
      if (pending.empty()) {
        line = chunk.substr(0, length);
      } else {
        pending.append(chunk.substr(0, length));
        line = pending;
      }
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!handle(line)) return status;
      pending.clear();
      chunk.remove_prefix(length + 1);
    }
  }
  // The last line may end without a line feed.
  if (!pending.empty() && !handle(pending)) return status;
  return 0;
}

int run_server() {
  const std::string profile = bridge::bridge_profile();
  if (!bridge::start_heartbeat(profile, ids::make_identifier())) {
    cli::write_error_line("quorvel-companion: cannot start the runtime status heartbeat.");
    return 1;
  }
  const InputReader input = [](char* buffer, std::size_t size) -> std::optional<std::size_t> {
    auto got = platform::read_stdin({buffer, size});
    if (!got) return std::nullopt;
    return *got;
  };
  const OutputWriter output = [](std::string_view line) {
    return platform::write_all(platform::StdStream::kOutput, line).has_value();
  };
  return serve(input, output, profile);
}

}  // namespace quorvel::mcp
