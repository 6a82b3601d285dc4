#include "demo_client.h"

#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "child.h"
#include "json/json.h"
#include "output.h"
#include "text/utf8.h"

namespace quorvel::sandbox {
namespace {

constexpr std::size_t kShownCharacters = 240;

// Long strings (a document's content) are cut so that the transcript stays readable.
Json shortened(const Json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() <= kShownCharacters) return value;
    const std::size_t cut = text::utf8_cut(text, kShownCharacters);
    return text.substr(0, cut) + "... (" + std::to_string(text.size() - cut) + " more bytes)";
  }
  if (!value.is_structured()) return value;
  Json copy = value;
  for (auto& item : copy) item = shortened(item);
  return copy;
}

constexpr std::size_t kLineWidth = 96;

// JSON for people: a value that fits on its line stays compact, a larger one is opened up
// one member per line. `indent` is the line's indent, `column` where the value starts.
std::string readable(const Json& value, std::size_t indent, std::size_t column) {
  std::string compact = json::write_compact(value);
  if (!value.is_structured() || value.empty() || column + compact.size() <= kLineWidth)
    return compact;
  const std::string pad(indent + 2, ' ');
  std::string out = value.is_object() ? "{\n" : "[\n";
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it != value.begin()) out += ",\n";
    out += pad;
    const std::string key = value.is_object() ? json::write_compact(Json(it.key())) + ": " : "";
    out += key + readable(*it, indent + 2, indent + 2 + key.size());
  }
  return out + "\n" + std::string(indent, ' ') + (value.is_object() ? "}" : "]");
}

class McpSession {
 public:
  explicit McpSession(Child child) : child_(child) {}

  ~McpSession() {
    ::close(child_.input);  // the server ends with its input
    ::waitpid(child_.pid, nullptr, 0);
    ::close(child_.output);
  }

  // Sends a request and returns its response (notifications in between are skipped).
  std::optional<Json> request(std::string_view method, const Json& params) {
    const int id = next_id_++;
    send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    while (const auto line = read_line()) {
      auto message = json::parse(*line);
      if (message && message->is_object() && message->value("id", Json()) == Json(id))
        return *message;
    }
    return std::nullopt;
  }

  void notify(std::string_view method) { send(Json{{"jsonrpc", "2.0"}, {"method", method}}); }

  // One tools/call, printed: the request, then the answer (the value, or the error).
  std::optional<Json> tool(std::string_view name, const Json& arguments) {
    say("  \u2192 " + std::string(name) + " " + json::write_compact(arguments) + "\n");
    const auto response = request("tools/call", Json{{"name", name}, {"arguments", arguments}});
    if (!response || !response->contains("result")) {
      say("  \u2190 no answer: " +
          (response ? json::write_compact(*response) : "the server ended") + "\n");
      return std::nullopt;
    }
    const Json& result = (*response)["result"];
    if (result.value("isError", false)) {
      const Json error = result.contains("structuredContent") ? result["structuredContent"]["error"]
                                                              : result["content"][0]["text"];
      say("  \u2190 error " + readable(error, 4, 12) + "\n");
      return std::nullopt;
    }
    say("  \u2190 " + readable(shortened(result["structuredContent"]), 4, 6) + "\n");
    return result["structuredContent"];
  }

 private:
  void send(const Json& message) {
    (void)write_all(child_.input, json::write_compact(message) + "\n");
  }

  std::optional<std::string> read_line() {
    for (;;) {
      const auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      char chunk[65536];
      const std::size_t got = read_some(child_.output, chunk, sizeof chunk);
      if (got == 0) return std::nullopt;
      buffer_.append(chunk, got);
    }
  }

  Child child_;
  std::string buffer_;
  int next_id_ = 0;
};

void narrate(std::string_view text) {
  say("\n");
  say(std::string(text) + "\n");
}

// The first match of a find answer: {from, to, text}.
std::optional<Json> first_match(const std::optional<Json>& found) {
  if (!found || !found->contains("items") || (*found)["items"].empty()) return std::nullopt;
  return (*found)["items"][0];
}

int agent_session(McpSession& mcp, const std::string& reference) {
  narrate("1. The agent's host starts \"quorvel-companion mcp\" and opens an MCP session.");
  const auto hello =
      mcp.request("initialize", Json{{"protocolVersion", "2025-06-18"},
                                     {"capabilities", Json::object()},
                                     {"clientInfo", {{"name", "demo-agent"}, {"version", "1"}}}});
  if (!hello || !hello->contains("result")) return 1;
  const Json& info = (*hello)["result"];
  say("  \u2192 initialize\n  \u2190 " + info["serverInfo"].value("name", "") + " " +
      info["serverInfo"].value("version", "") + ", MCP " + info.value("protocolVersion", "") +
      "\n");
  mcp.notify("notifications/initialized");
  const auto tools = mcp.request("tools/list", Json::object());
  if (!tools || !tools->contains("result")) return 1;
  std::string names;
  for (const Json& t : (*tools)["result"]["tools"])
    names += (names.empty() ? "" : ", ") + t.value("name", "");
  say("  \u2192 tools/list\n  \u2190 " + std::to_string((*tools)["result"]["tools"].size()) +
      " tools: " + names + "\n");

  narrate("2. It lists the folders of the space.");
  if (!mcp.tool("space_folder_list", Json::object())) return 1;

  narrate(
      "3. It reads a document the user pointed it to: the text, the user's comments and the\n"
      "   instructions for the space and for this document.");
  const auto document = mcp.tool("space_document_read", Json{{"id", reference}});
  if (!document) return 1;
  const std::uint64_t version = (*document)["version"];
  std::string comment_id;
  for (const Json& c : (*document)["comments"]) {
    if (c.value("status", "") == "pending") {
      comment_id = c.value("id", "");
      break;
    }
  }

  narrate(
      "4. The comment asks about \"two weeks\". The agent finds the phrase; offsets count\n"
      "   UTF-16 code units, as the browser's editor does.");
  const auto phrase = first_match(
      mcp.tool("space_document_find",
               Json{{"docId", reference}, {"version", version}, {"query", "two weeks"}}));
  if (!phrase) return 1;

  narrate(
      "5. It proposes a replacement that answers the comment. Nothing changes yet: the user\n"
      "   accepts or rejects every suggestion.");
  const Json suggestion{{"docId", reference},
                        {"baseVersion", version},
                        {"from", (*phrase)["from"]},
                        {"to", (*phrase)["to"]},
                        {"expected", (*phrase)["text"]},
                        {"replacement", "ten working days"},
                        {"explanation", "The HR policy says ten working days."},
                        {"author", "agent"},
                        {"commentId", comment_id}};
  if (!mcp.tool("space_suggest", suggestion)) return 1;

  narrate(
      "6. It makes the spelling of \"e-mail\" consistent, every occurrence in one batch:\n"
      "   the batch is stored whole or not at all.");
  const auto spelled = mcp.tool("space_document_find", Json{{"docId", reference},
                                                            {"version", version},
                                                            {"query", "e-mail"},
                                                            {"caseSensitive", false}});
  if (!spelled) return 1;
  Json items = Json::array();
  for (const Json& match : (*spelled)["items"]) {
    const std::string text = match["text"];
    items.push_back(Json{{"from", match["from"]},
                         {"to", match["to"]},
                         {"expected", text},
                         {"replacement", text[0] == 'E' ? "Email" : "email"},
                         {"explanation", "House style writes email without a hyphen."}});
  }
  if (items.empty() ||
      !mcp.tool("space_suggest_batch",
                Json{{"docId", reference}, {"baseVersion", version}, {"suggestions", items}})) {
    return 1;
  }

  narrate(
      "7. A second suggestion over the same words is refused, with a code the agent can act on:\n"
      "   pending suggestions may not overlap.");
  Json overlapping = suggestion;
  overlapping.erase("commentId");
  overlapping["replacement"] = "two calendar weeks";
  if (mcp.tool("space_suggest", overlapping)) return 1;

  narrate("8. It lists what waits for the user's decision.");
  if (!mcp.tool("space_suggestion_list", Json{{"docId", reference}, {"status", "pending"}}))
    return 1;
  return 0;
}

int after_decision(McpSession& mcp, const std::string& reference) {
  (void)mcp.request("initialize", Json{{"protocolVersion", "2025-06-18"},
                                       {"capabilities", Json::object()},
                                       {"clientInfo", {{"name", "demo-agent"}, {"version", "1"}}}});
  mcp.notify("notifications/initialized");
  narrate("10. The agent checks the decisions: suggestion 1 is accepted, the others still wait.");
  const auto listed = mcp.tool("space_suggestion_list", Json{{"docId", reference}});
  if (!listed) return 1;

  narrate(
      "11. The accepted text is in the document now, at a new version; the comment it\n"
      "    answered is resolved.");
  if (!mcp.tool("space_document_find", Json{{"docId", reference},
                                            {"version", (*listed).value("version", Json(0))},
                                            {"query", "ten working days"}})) {
    return 1;
  }
  if (!mcp.tool("space_comment_list", Json{{"docId", reference}})) return 1;
  return 0;
}

}  // namespace

int run_demo_client(const std::string& companion, std::string_view step,
                    const std::string& reference) {
  if (step != "agent" && step != "after") {
    log_line("--demo-client STEP: agent or after");
    return 2;
  }
  auto server = start_child({companion, "mcp"}, {});
  if (!server) {
    log_line("cannot start " + companion + ": " + server.error());
    return 1;
  }
  McpSession mcp(*server);
  const int status =
      step == "agent" ? agent_session(mcp, reference) : after_decision(mcp, reference);
  if (status != 0) log_line("the demo session stopped: the last answer was not the expected one");
  return status;
}

}  // namespace quorvel::sandbox
