#include "mcp/server.h"

#include <array>
#include <cstring>
#include <optional>

#include "mcp/catalog/catalog.h"
#include "mcp/skills/skill.h"
#include "mcp/tool_error.h"
#include "mcp/tools/dispatcher.h"
#include "platform/platform.h"
#include "text/utf8.h"
#include "text/white_space.h"
#include "version.h"

namespace quorvel::mcp {
namespace {

constexpr std::array<std::string_view, 4> kProtocolVersions{"2024-11-05", "2025-03-26",
                                                            "2025-06-18", "2025-11-25"};

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

// The outcome of one method: a result or a JSON-RPC error. A result is a value, or text already
// written compactly for the answers that never change.
struct RpcError {
  int code;
  std::string message;
};
struct Result {
  Result(Json v) : value(std::move(v)) {}
  explicit Result(const std::string* fixed) : fixed_text(fixed) {}
  // A tool's value, written as its success result.
  static Result tool_success(Json v) {
    Result result(std::move(v));
    result.tool_value = true;
    return result;
  }

  Json value;
  const std::string* fixed_text = nullptr;
  bool tool_value = false;
};
using MethodOutcome = std::expected<Result, RpcError>;

// {"content":[{"type":"text","text":<v as text>}],"structuredContent":v}: v's compact text is
// written once and used twice, and the result goes straight into the answer line.
void append_tool_success(std::string& out, const Json& value) {
  const std::string compact = json::write_compact(value);
  out.reserve(out.size() + compact.size() * 2 + 64);
  out += R"({"content":[{"type":"text","text":)";
  // The compact writer's output is UTF-8 already.
  json::append_quoted_utf8(out, compact);
  out += "}]";
  if (value.is_object()) {
    out += R"(,"structuredContent":)";
    out += compact;
  }
  out += '}';
}

// Written piece by piece rather than as one value, so that a result written earlier is not
// parsed or copied again; the bytes are those of the compact writer.
void append_answer(std::string& out, const Json& id, MethodOutcome outcome) {
  out += R"({"jsonrpc":"2.0","id":)";
  json::append_compact(out, id);
  if (outcome) {
    out += R"(,"result":)";
    if (outcome->fixed_text != nullptr) {
      out += *outcome->fixed_text;
    } else if (outcome->tool_value) {
      append_tool_success(out, outcome->value);
    } else {
      json::append_compact(out, outcome->value);
    }
  } else {
    out += R"(,"error":{"code":)";
    out += std::to_string(outcome.error().code);
    out += R"(,"message":)";
    json::append_quoted(out, outcome.error().message);
    out += '}';
  }
  out += "}\n";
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

// The catalog, read on first use by the methods that answer from it, and why the loop must
// stop, if it must: a defective built-in catalog, or a tool call that could not start its
// worker. The line that met it goes unanswered.
class CatalogUse {
 public:
  const ContractCatalog* get() {
    const auto& catalog = contract_catalog();
    if (catalog) return &*catalog;
    stop = catalog.error();
    return nullptr;
  }

  std::optional<std::string> stop;
};

// The outcome of a method whose catalog is defective: never written.
MethodOutcome unanswered() {
  return std::unexpected(RpcError{0, {}});
}

// The "initialize" result for each supported version, written once.
const std::string& initialize_result(const ContractCatalog& catalog, std::size_t version) {
  static const std::array<std::string, kProtocolVersions.size()> results = [&catalog] {
    std::array<std::string, kProtocolVersions.size()> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      Json result = Json::object();
      result["protocolVersion"] = kProtocolVersions[i];
      result["capabilities"] = catalog.capabilities;
      Json server_info = Json::object();
      server_info["name"] = "Quorvel";
      server_info["version"] = kVersion;
      result["serverInfo"] = std::move(server_info);
      result["instructions"] = catalog.instructions;
      texts[i] = json::write_compact(result);
    }
    return texts;
  }();
  return results[version];
}

MethodOutcome initialize(const Json* params, CatalogUse& use) {
  const ContractCatalog* catalog = use.get();
  if (catalog == nullptr) return unanswered();
  std::size_t version = kProtocolVersions.size() - 1;
  if (const std::string* asked = string_param(params, "protocolVersion")) {
    for (std::size_t i = 0; i < kProtocolVersions.size(); ++i) {
      if (*asked == kProtocolVersions[i]) version = i;
    }
  }
  return Result(&initialize_result(*catalog, version));
}

MethodOutcome tools_list(CatalogUse& use) {
  const ContractCatalog* catalog = use.get();
  if (catalog == nullptr) return unanswered();
  static const std::string text = json::write_compact(single_member("tools", catalog->tools));
  return Result(&text);
}

MethodOutcome call_tool_method(const Json* params, const ToolCaller& tools, CatalogUse& use) {
  const std::string* name = string_param(params, "name");
  if (name == nullptr) return std::unexpected(RpcError{kInvalidParams, "Invalid params"});
  const ContractCatalog* catalog = use.get();
  if (catalog == nullptr) return unanswered();
  const Tool* tool = find_tool(*catalog, *name);
  if (tool == nullptr) {
    return std::unexpected(RpcError{kInvalidParams, "Tool " + *name + " not found"});
  }
  const auto arguments = params->find("arguments");
  auto outcome = tools(*tool, arguments == params->end() ? nullptr : &*arguments);
  if (!outcome && outcome.error().bridge_failure == wire::BridgeFailure::kNoThread) {
    // No call can be made in this process any more: nothing is left to serve with.
    use.stop = "quorvel-companion: " + wire::shown_message(outcome.error());
    return unanswered();
  }
  if (!outcome) return tool_error_result(outcome.error());
  return Result::tool_success(std::move(*outcome));
}

MethodOutcome answer_method(std::string_view method, const Json* params, const ToolCaller& tools,
                            CatalogUse& use) {
  if (method == "initialize") return initialize(params, use);
  if (method == "ping") return Json::object();
  if (method == "tools/list") return tools_list(use);
  if (method == "tools/call") return call_tool_method(params, tools, use);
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

std::optional<std::string> handle_line(std::string_view line, const ToolCaller& tools,
                                       std::string& out) {
  if (text::is_all_white_space(line)) return std::nullopt;
  auto parsed = json::parse(line);
  if (!parsed) {
    append_answer(out, nullptr, std::unexpected(RpcError{kParseError, "Parse error"}));
    return std::nullopt;
  }
  const Json& request = *parsed;
  // Batches and other non-objects get no answer, nor do notifications (no "id").
  if (!request.is_object()) return std::nullopt;
  const auto id = request.find("id");
  if (id == request.end()) return std::nullopt;

  const auto method_member = request.find("method");
  const std::string_view method = method_member != request.end() && method_member->is_string()
                                      ? method_member->get_ref<const std::string&>()
                                      : std::string_view();
  if (method.starts_with("notifications/")) return std::nullopt;
  const auto params_member = request.find("params");
  const Json* params = params_member == request.end() ? nullptr : &*params_member;
  CatalogUse use;
  MethodOutcome outcome = answer_method(method, params, tools, use);
  if (use.stop) return std::move(use.stop);
  append_answer(out, *id, std::move(outcome));
  return std::nullopt;
}

// The loop splits lines itself rather than through wire::BridgeLineReader, because standard
// input has other rules than a bridge connection: a line loses only a final CR, a blank line
// is skipped, one that is not UTF-8 ends the session, any length is taken, and each line is
// handled in place in the read buffer. A bridge line is trimmed of all trailing Unicode white
// space, may be bounded, and is handed back as a JSON value or a failure for its reader to judge.
ServeEnd serve(const wire::ByteReader& input, const OutputWriter& output, const ToolCaller& tools) {
  std::array<char, 64 * 1024> buffer;
  std::string pending;  // the start of a line whose end has not arrived yet
  std::string answer;

  // Handles one complete line; false when the loop must stop with `end`.
  ServeEnd end;
  auto handle = [&](std::string_view line) {
    if (!text::is_valid_utf8(line)) return false;
    answer.clear();
    if (auto stop = handle_line(line, tools, answer)) {
      end = {1, std::move(stop)};
      return false;
    }
    if (!answer.empty() && !output(answer)) {
      end.status = 1;
      return false;
    }
    return true;
  };

  for (;;) {
    const auto got = input(buffer);
    if (!got) return end;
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
      if (!handle(line)) return end;
      pending.clear();
      chunk.remove_prefix(length + 1);
    }
  }
  // The last line may end without a line feed.
  if (!pending.empty() && !handle(pending)) return end;
  return end;
}

ServeEnd run_server(wire::Extension& extension) {
  const OutputWriter output = [](std::string_view line) {
    return platform::write_all(platform::StdStream::kOutput, line).has_value();
  };
  const ToolCaller tools = [&extension](const Tool& tool, const Json* arguments) {
    return call_tool(extension, tool, arguments);
  };
  return serve(wire::stdin_reader(), output, tools);
}

}  // namespace quorvel::mcp
