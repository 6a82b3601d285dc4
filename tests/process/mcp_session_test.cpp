// A scripted MCP session against the real binary: every method, every JSON-RPC error, the
// framing rules and the silent cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process/harness.h"

namespace quorvel::testing {
namespace {

using Json = nlohmann::ordered_json;

// The URI the skill list must report. The requests below spell the same URI out in full, so a
// change here has to be made there too.
constexpr char kSkillUri[] = "skill://quorvel-review/SKILL.md";

// One input line of the scripted session. The answer is compared as text, so member order and
// spacing count, and the name serves only to say which step failed.
struct Step {
  std::string name;
  std::string line;    // sent as is, then a line feed unless it already ends in one
  std::string answer;  // the exact answer line; empty when no answer may come
};

// The id and the params are pasted in as raw JSON, so a string id has to bring its own quotes,
// while the method gets its quotes here and is not escaped. Empty params leave the member out
// altogether, which is how the steps "without params" are made. With "7" and "ping" the result is
// {"jsonrpc":"2.0","id":7,"method":"ping"}.
std::string request(const std::string& id, const std::string& method,
                    const std::string& params = "") {
  std::string text = R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":")" + method + '"';
  if (!params.empty()) text += R"(,"params":)" + params;
  return text + "}";
}

// The text comes from dumping an ordered_json, which keeps members in the order they were added:
// jsonrpc, id, error, and inside it code before message. The plain json type sorts its keys, and
// the exact comparison would then fail. The id is parsed first, so "null" becomes a JSON null and
// not a string.
std::string error_answer(const std::string& id, int code, const std::string& message) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = message;
  Json answer = {{"jsonrpc", "2.0"}, {"id", Json::parse(id)}, {"error", error}};
  return answer.dump();
}

// Nothing is parsed here: the id and the result stand in the expected line exactly as given, so an
// id such as 1.5 or {"b":1,"a":2} must come back in the same spelling and member order.
std::string ok(const std::string& id, const std::string& result) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + result + "}";
}

// A last piece without a line feed gets a marker, so it cannot pass for a complete answer: "a\nb"
// gives "a" and "b<no line feed>". Empty output gives no lines, while an empty line in the output
// stays as an empty entry and is not lost.
std::vector<std::string> split_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(out.substr(start) + "<no line feed>");
      break;
    }
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The expected skill text is taken from the program's own show-skill command, so the tests hold no
// copy of it that would need updating when the skill changes.
std::string skill_text() {
  return run_companion({"show-skill"}).out;
}

TEST(McpSession, AnswersEveryMethodAndError) {
  const std::string skill = skill_text();
  // All steps run in one session and answers are matched by position, so an answer to a step that
  // must stay silent shifts all the later ones. The step without a line feed must remain the last,
  // because the loop below leaves the line feed out only there.
  const std::vector<Step> steps = {
      {"ping with CR LF", request("7", "ping") + "\r\n", ok("7", "{}")},
      {"id 0 first", request("0", "ping"), ok("0", "{}")},
      {"id null", request("null", "ping"), ok("null", "{}")},
      {"id string", request(R"("a-b")", "ping"), ok(R"("a-b")", "{}")},
      {"id negative", request("-3", "ping"), ok("-3", "{}")},
      {"id fraction", request("1.5", "ping"), ok("1.5", "{}")},
      {"id true", request("true", "ping"), ok("true", "{}")},
      {"id array", request("[1,\"x\"]", "ping"), ok("[1,\"x\"]", "{}")},
      {"id object", request(R"({"b":1,"a":2})", "ping"), ok(R"({"b":1,"a":2})", "{}")},
      {"jsonrpc member ignored", R"({"jsonrpc":"1.0","method":"ping","id":2})", ok("2", "{}")},
      {"blank line", "", ""},
      {"white space line", " \t ", ""},
      {"no-break spaces only", "\xC2\xA0\xE3\x80\x80", ""},
      {"no-break space before a request", "\xC2\xA0" + request("3", "ping"),
       error_answer("null", -32700, "Parse error")},
      {"unfinished object", "{", error_answer("null", -32700, "Parse error")},
      {"trailing content", request("4", "ping") + " x",
       error_answer("null", -32700, "Parse error")},
      {"notification", R"({"jsonrpc":"2.0","method":"ping"})", ""},
      {"initialized notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {"notification method with an id", request("5", "notifications/initialized"), ""},
      {"batch", "[" + request("6", "ping") + "]", ""},
      {"string value", R"("ping")", ""},
      {"number value", "42", ""},
      {"null value", "null", ""},
      {"no method", R"({"jsonrpc":"2.0","id":8})", error_answer("8", -32600, "Invalid Request")},
      {"method not a string", R"({"id":9,"method":5})",
       error_answer("9", -32600, "Invalid Request")},
      {"unknown method", request("10", "tools/lists"),
       error_answer("10", -32601, "Method not found")},
      {"method case matters", request("11", "Ping"),
       error_answer("11", -32601, "Method not found")},
      {"tools/call params a string", request("12", "tools/call", R"("x")"),
       error_answer("12", -32602, "Invalid params")},
      {"tools/call without params", request("13", "tools/call"),
       error_answer("13", -32602, "Invalid params")},
      {"tools/call name not a string", request("14", "tools/call", R"({"name":1})"),
       error_answer("14", -32602, "Invalid params")},
      {"tools/call unknown tool", request("15", "tools/call", R"({"name":"space_nope"})"),
       error_answer("15", -32602, "Tool space_nope not found")},
      {"tools/call arguments not an object",
       request("16", "tools/call", R"({"name":"space_folder_list","arguments":[1]})"),
       ok("16",
          R"({"content":[{"type":"text","text":"{\"error\":{\"code\":\"INVALID_INPUT\",\"faultDomain\":\"core\",\"message\":\"Invalid tool arguments\",\"details\":{}}}"}],"structuredContent":{"error":{"code":"INVALID_INPUT","faultDomain":"core","message":"Invalid tool arguments","details":{}}},"isError":true})")},
      {"skills/get unknown", request("17", "skills/get", R"({"uri":"skill://other/SKILL.md"})"),
       error_answer("17", -32602, "skill://other/SKILL.md is not a known skill")},
      {"skills/get without uri", request("18", "skills/get", "{}"),
       error_answer("18", -32602, "Invalid params")},
      {"resources/read other case",
       request("19", "resources/read", R"({"uri":"skill://Quorvel-review/SKILL.md"})"),
       error_answer("19", -32602, "skill://Quorvel-review/SKILL.md is not a readable resource")},
      {"resources/read trailing slash",
       request("20", "resources/read", R"({"uri":"skill://quorvel-review/SKILL.md/"})"),
       error_answer("20", -32602, "skill://quorvel-review/SKILL.md/ is not a readable resource")},
      {"resources/read uri not a string", request("21", "resources/read", R"({"uri":3})"),
       error_answer("21", -32602, "Invalid params")},
      {"resources/directory/read",
       request("22", "resources/directory/read", R"({"uri":"skill://quorvel-review/"})"),
       error_answer("22", -32602, "skill://quorvel-review/ is not a directory resource")},
      {"resources/directory/read without params", request("23", "resources/directory/read"),
       error_answer("23", -32602, " is not a directory resource")},
      {"last line without a line feed", request("24", "ping"), ok("24", "{}")},
  };
  std::string input;
  // The pointers stay valid because the vector of steps is const and never grows.
  std::vector<const Step*> answered;  // the steps that must answer, in order
  for (std::size_t i = 0; i < steps.size(); ++i) {
    input += steps[i].line;
    // The CR LF step brings its own line feed; a second one would slip an extra blank line into
    // the session. The blank line step is an empty string, and the line feed added here is what
    // makes it a line.
    if (!steps[i].line.ends_with('\n') && i + 1 < steps.size()) input += '\n';
    if (!steps[i].answer.empty()) answered.push_back(&steps[i]);
  }
  const RunResult run = run_companion({"mcp"}, {.input = input});
  EXPECT_EQ(run.status, 0);
  // The malformed lines are answered or passed over on standard output alone; none of them may
  // leave a message on standard error.
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = split_lines(run.out);
  // Each answer is judged against its own step, so a failure names the step; a missing or
  // extra answer names the first step it would belong to.
  for (std::size_t i = 0; i < std::max(lines.size(), answered.size()); ++i) {
    // The loop runs to the longer of the two lists, so both length checks must come before the
    // comparison, which indexes both.
    if (i >= lines.size()) {
      ADD_FAILURE() << "step \"" << answered[i]->name << "\": no answer";
    } else if (i >= answered.size()) {
      ADD_FAILURE() << "an answer no step asked for: " << lines[i];
    } else {
      EXPECT_EQ(lines[i], answered[i]->answer) << "step \"" << answered[i]->name << '"';
    }
  }
}

// Each of the ten requests gets one answer, in order, so the answer to id n is at index n - 1:
// tools/list has id 6 and is read from answers[5].
TEST(McpSession, ServesCatalogAndSkill) {
  const std::string skill = skill_text();
  const std::string input =
      request("1", "initialize", R"({"protocolVersion":"2025-06-18"})") + "\n" +
      request("2", "initialize", R"({"protocolVersion":"2024-11-05"})") + "\n" +
      request("3", "initialize", R"({"protocolVersion":"2026-01-01"})") + "\n" +
      request("4", "initialize", R"({"protocolVersion":20250618})") + "\n" +
      request("5", "initialize") + "\n" + request("6", "tools/list", R"({"cursor":"x"})") + "\n" +
      request("7", "skills/list") + "\n" +
      request("8", "skills/get", R"({"uri":"skill://quorvel-review/SKILL.md"})") + "\n" +
      request("9", "resources/list") + "\n" +
      request("10", "resources/read", R"({"uri":"skill://quorvel-review/SKILL.md"})") + "\n";
  const RunResult run = run_companion({"mcp"}, {.input = input});
  ASSERT_EQ(run.status, 0);
  const std::vector<std::string> lines = split_lines(run.out);
  // Fatal, because the code below indexes the answers up to 9.
  ASSERT_EQ(lines.size(), 10u) << run.out;
  std::vector<Json> answers;
  for (const std::string& line : lines) answers.push_back(Json::parse(line));

  // The first two requests name versions that are echoed back. A later date, a number in place of
  // a string and missing params all fall back to 2025-11-25.
  const char* versions[] = {"2025-06-18", "2024-11-05", "2025-11-25", "2025-11-25", "2025-11-25"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const Json& result = answers[i]["result"];
    EXPECT_EQ(result["protocolVersion"], versions[i]);
    // The ordered type yields the keys as they stood in the answer, so this checks their order as
    // well as their presence.
    std::vector<std::string> keys;
    for (const auto& item : result.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"protocolVersion", "capabilities", "serverInfo",
                                              "instructions"}));
    EXPECT_EQ(
        result["capabilities"].dump(),
        R"({"tools":{"listChanged":true},"resources":{"listChanged":true},"extensions":{"io.modelcontextprotocol/skills":{"directoryRead":true}}})");
    // The version is written out, so it has to change together with the one the server reports.
    EXPECT_EQ(result["serverInfo"].dump(), R"({"name":"Quorvel","version":"0.3.4"})");
    EXPECT_TRUE(result["instructions"].is_string());
  }

  const Json& tools = answers[5]["result"]["tools"];
  ASSERT_EQ(tools.size(), 8u);
  EXPECT_EQ(tools[0]["name"], "space_document_create");
  EXPECT_EQ(tools[7]["name"], "space_suggest_batch");
  // Non-ASCII text of the catalog travels as UTF-8, not as \u escapes.
  EXPECT_NE(lines[5].find("\xE2\x80\x99"), std::string::npos);
  // The raw line is searched, since parsing would turn an escape and the UTF-8 bytes into the same
  // string.
  EXPECT_EQ(lines[5].find("\\u"), std::string::npos);

  const Json& descriptor = answers[6]["result"]["skills"][0];
  EXPECT_EQ(descriptor["uri"], kSkillUri);
  // The skill fetched by its URI must equal its entry in the list, member for member.
  EXPECT_EQ(answers[7]["result"]["skill"], descriptor);
  // The size is a count of bytes, as std::string measures it; a count of characters would differ
  // as soon as the skill held non-ASCII text.
  EXPECT_EQ(descriptor["resources"][0]["size"], skill.size());
  EXPECT_EQ(answers[8]["result"]["resources"][0]["size"], skill.size());
  EXPECT_EQ(answers[8]["result"]["resources"][0]["name"], "quorvel-review");
  const Json& contents = answers[9]["result"]["contents"];
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents[0]["mimeType"], "text/markdown");
  EXPECT_EQ(contents[0]["text"], skill);
}

// The byte C3 opens a two-byte sequence, but 28 is an opening parenthesis and cannot continue it.
// The server must then stop with status 0: the ping before the bad line is answered, the bad line
// gets no error answer, and the ping after it is never served.
TEST(McpSession, LineThatIsNotUtf8EndsTheServer) {
  const std::string input = request("1", "ping") + "\n" + R"({"id":2,"method":"ping","x":")" +
                            "\xC3\x28" + "\"}\n" + request("3", "ping") + "\n";
  const RunResult run = run_companion({"mcp"}, {.input = input});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ok("1", "{}") + "\n");
}

TEST(McpSession, HugeLineAndDeepNesting) {
  // 50 MB in one line is read once and answered; 10,000 nested arrays are refused as a parse
  // error without bringing the server down.
  const std::string pad(50 * 1024 * 1024, 'a');
  const std::string huge = request("1", "ping", R"({"pad":")" + pad + R"("})");
  // The brackets balance, so this is well-formed JSON and only its depth can be the reason for
  // refusing it.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  // The request carries id 3, yet the expected answer has a null id: the line fails as a whole
  // while being parsed, before any id is taken from it.
  const std::string deep_in_params =
      request("3", "ping", std::string(5000, '[') + std::string(5000, ']'));
  const std::string input =
      huge + "\n" + deep + "\n" + deep_in_params + "\n" + request("4", "ping") + "\n";
  const RunResult run =
      run_companion({"mcp"}, {.input = input, .timeout = std::chrono::seconds(300)});
  EXPECT_EQ(run.status, 0);
  // The answer to the last ping shows that the server still reads and serves lines after both
  // refusals.
  EXPECT_EQ(run.out, ok("1", "{}") + "\n" + error_answer("null", -32700, "Parse error") + "\n" +
                         error_answer("null", -32700, "Parse error") + "\n" + ok("4", "{}") + "\n");
}

}  // namespace
}  // namespace quorvel::testing
