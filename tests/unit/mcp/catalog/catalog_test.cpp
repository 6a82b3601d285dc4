#include "mcp/catalog/catalog.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "mcp/server.h"
#include "version.h"

namespace quorvel::embedded {
extern const std::string_view kCatalogJson;
}  // namespace quorvel::embedded

namespace quorvel::mcp {
namespace {

constexpr std::string_view kSchemaUri = "https://json-schema.org/draft/2020-12/schema";

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t feed = text.find('\n', start);
    lines.push_back(
        text.substr(start, feed == std::string::npos ? std::string::npos : feed - start));
    if (feed == std::string::npos) return lines;
    start = feed + 1;
  }
}

// Where `name` occurs as a whole tool name (not as the start of a longer one), from `from`.
std::size_t find_tool_name(const std::string& text, std::string_view name, std::size_t from) {
  for (std::size_t at = text.find(name, from); at != std::string::npos;
       at = text.find(name, at + 1)) {
    const std::size_t after = at + name.size();
    if (after == text.size() ||
        (text[after] != '_' && !std::isalnum(static_cast<unsigned char>(text[after])))) {
      return at;
    }
  }
  return std::string::npos;
}

TEST(ContractCatalog, TopLevelMembersInOrder) {
  auto parsed = json::parse(embedded::kCatalogJson);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(keys_of(*parsed), (std::vector<std::string>{"capabilities", "instructions", "tools"}));
}

TEST(ContractCatalog, BuiltOnceAndShared) {
  const ContractCatalog& first = contract_catalog().value();
  EXPECT_EQ(&first, &contract_catalog().value());
}

TEST(ContractCatalog, CapabilitiesExactlyAndInOrder) {
  EXPECT_EQ(json::write_compact(contract_catalog()->capabilities),
            R"({"tools":{"listChanged":true},"resources":{"listChanged":true},)"
            R"("extensions":{"io.modelcontextprotocol/skills":{"directoryRead":true}}})");
}

TEST(ContractCatalog, InstructionsLayout) {
  const std::string& text = contract_catalog()->instructions;
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);

  const std::vector<std::string> lines = split_lines(text);
  ASSERT_EQ(lines.size(), 11u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(lines[i].empty(), i == 9);
  }

  // The instructions list the two suggestion tools the other way round from the tool list.
  const std::string_view kOrder[] = {"space_document_create", "space_document_read",
                                     "space_document_find",   "space_folder_list",
                                     "space_comment_list",    "space_suggest",
                                     "space_suggest_batch",   "space_suggestion_list"};
  std::size_t from = 0;
  for (const std::string_view name : kOrder) {
    SCOPED_TRACE(name);
    const std::size_t at = find_tool_name(lines[0], name, from);
    ASSERT_NE(at, std::string::npos);
    from = at + name.size();
  }

  // Rules that hinge on argument and result member names.
  EXPECT_NE(lines[4].find("reviewUrl"), std::string::npos);
  EXPECT_NE(lines[4].find("documentLink"), std::string::npos);
  EXPECT_NE(lines[7].find("operationId"), std::string::npos);
  EXPECT_NE(lines[10].find("quorvel-review"), std::string::npos);
}

// Expected property schemas, members in the order served. A "description" of null stands
// for a description in our own words: it must be there, as a non-empty string.
struct ToolCase {
  std::string_view name;
  std::string_view title;
  bool read_only;
  std::string_view properties;
  std::string_view required;  // empty: no "required" member
};

constexpr std::string_view kDocRef = "space:<docId> reference or decoded document ID.";

const ToolCase kTools[] = {
    {"space_document_create", "Create document", false,
     R"({"text":{"type":"string","description":"Complete initial Markdown content; include a heading if the document should have a title."},)"
     R"("path":{"description":null,"type":"string","maxLength":1000},)"
     R"("parentId":{"description":"Exact folder ID; alternative to path.","type":"string","minLength":1,"maxLength":200},)"
     R"("operationId":{"description":"Optional idempotency key; reuse it only to replay an uncertain operation.","type":"string","minLength":1,"maxLength":200}})",
     R"(["text"])"},
    {"space_document_read", "Read document", true,
     R"({"id":{"type":"string","minLength":1,"maxLength":200,"description":"space:<docId> reference or decoded document ID."},)"
     R"("from":{"description":"Range start (UTF-16); requires to and version.","type":"integer","minimum":0,"maximum":9007199254740991},)"
     R"("to":{"description":"Range end; requires from and version.","type":"integer","minimum":0,"maximum":9007199254740991},)"
     R"("version":{"description":"Version to verify; required with from/to.","type":"integer","minimum":0,"maximum":9007199254740991}})",
     R"(["id"])"},
    {"space_document_find", "Find text in document", true,
     R"({"docId":{"type":"string","minLength":1,"maxLength":200,"description":"space:<docId> reference or decoded document ID."},)"
     R"("version":{"type":"integer","minimum":0,"maximum":9007199254740991},)"
     R"("query":{"type":"string","minLength":1,"maxLength":1000},)"
     R"("caseSensitive":{"type":"boolean"},)"
     R"("limit":{"type":"integer","minimum":1,"maximum":100},)"
     R"("cursor":{"type":"string","maxLength":1000}})",
     R"(["docId","version","query"])"},
    {"space_folder_list", "List folders", true,
     R"({"limit":{"type":"integer","minimum":1,"maximum":100},)"
     R"("cursor":{"type":"string","maxLength":1000}})",
     ""},
    {"space_comment_list", "List comments", true,
     R"({"docId":{"type":"string","minLength":1,"maxLength":200,"description":"space:<docId> reference or decoded document ID."},)"
     R"("commentIds":{"maxItems":100,"type":"array","items":{"type":"string","minLength":1,"maxLength":200}},)"
     R"("status":{"type":"string","maxLength":40},)"
     R"("limit":{"type":"integer","minimum":1,"maximum":100},)"
     R"("cursor":{"type":"string","maxLength":1000}})",
     R"(["docId"])"},
    {"space_suggest", "Suggest a change", false,
     R"({"docId":{"type":"string","minLength":1,"maxLength":200,"description":"space:<docId> reference or decoded document ID."},)"
     R"("baseVersion":{"type":"integer","minimum":0,"maximum":9007199254740991},)"
     R"("from":{"type":"integer","minimum":0,"maximum":9007199254740991},)"
     R"("to":{"type":"integer","minimum":0,"maximum":9007199254740991},)"
     R"("expected":{"type":"string"},)"
     R"("replacement":{"type":"string"},)"
     R"("explanation":{"description":"Brief reason for this suggestion, up to 200 characters.","type":"string","maxLength":200},)"
     R"("author":{"description":"Calling Agent identity; use agent when unknown.","type":"string","enum":["tavrick","claude","codex","deepseek","glm","agent"]},)"
     R"("commentId":{"description":"Optional comment from space_document_read that this suggestion answers; links it and marks the comment processed.","type":"string","minLength":1,"maxLength":200},)"
     R"("operationId":{"description":"Optional idempotency key; reuse it only to replay an uncertain operation.","type":"string","minLength":1,"maxLength":200}})",
     R"(["docId","baseVersion","from","to","expected","replacement"])"},
    {"space_suggestion_list", "List suggestions", true,
     R"({"docId":{"type":"string","minLength":1,"maxLength":200,"description":"space:<docId> reference or decoded document ID."},)"
     R"("status":{"description":null,"type":"string","enum":["all","pending","accepted","rejected","conflicted"]},)"
     R"("suggestionId":{"description":"Return only this suggestion.","anyOf":[)"
     R"({"type":"integer","exclusiveMinimum":0,"maximum":9007199254740991},)"
     R"({"type":"string","minLength":1,"maxLength":200}]}})",
     R"(["docId"])"},
    {"space_suggest_batch", "Suggest several changes", false,
     R"({"docId":{"type":"string","minLength":1,"maxLength":200,"description":"space:<docId> reference or decoded document ID."},)"
     R"("baseVersion":{"type":"integer","minimum":0,"maximum":9007199254740991},)"
     R"("commentId":{"description":"Optional comment this batch answers; successful suggestions are associated with it.","type":"string","minLength":1,"maxLength":200},)"
     R"("suggestions":{"minItems":1,"maxItems":50,"type":"array","items":{"type":"object","properties":{)"
     R"("operationId":{"description":"Optional idempotency key; reuse it only to replay an uncertain operation.","type":"string","minLength":1,"maxLength":200},)"
     R"("from":{"type":"integer","minimum":0,"maximum":9007199254740991},)"
     R"("to":{"type":"integer","minimum":0,"maximum":9007199254740991},)"
     R"("expected":{"type":"string","maxLength":100000},)"
     R"("replacement":{"type":"string","maxLength":100000},)"
     R"("explanation":{"type":"string","maxLength":200},)"
     R"("author":{"type":"string","enum":["tavrick","claude","codex","deepseek","glm","agent"]}},)"
     R"("required":["from","to","expected","replacement"],"additionalProperties":false}}})",
     R"(["docId","baseVersion","suggestions"])"},
};

TEST(ContractCatalog, ToolsInOrderWithExactSchemas) {
  const Json& tools = contract_catalog()->tools;
  ASSERT_TRUE(tools.is_array());
  ASSERT_EQ(tools.size(), std::size(kTools));

  for (std::size_t i = 0; i < std::size(kTools); ++i) {
    const ToolCase& want = kTools[i];
    SCOPED_TRACE(want.name);
    const Json& tool = tools[i];
    ASSERT_TRUE(tool.is_object());
    EXPECT_EQ(tool.value("name", ""), want.name);
    ASSERT_TRUE(tool["description"].is_string());
    EXPECT_FALSE(tool["description"].get<std::string>().empty());

    // The title twice: as the tool's own member (newer clients) and in the annotations (the
    // protocol version before it had only that one).
    EXPECT_EQ(keys_of(tool), (std::vector<std::string>{"name", "title", "description",
                                                       "inputSchema", "annotations"}));
    EXPECT_EQ(tool.value("title", ""), want.title);
    // Read-only tools are idempotent; a writing tool is not, as a call without an operationId
    // makes a new suggestion or document each time. None removes anything; the world they
    // touch is the user's own document space.
    const std::string title = json::write_compact(Json(want.title));
    EXPECT_EQ(
        json::write_compact(tool["annotations"]),
        want.read_only
            ? R"({"title":)" + title +
                  R"(,"readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false})"
            : R"({"title":)" + title +
                  R"(,"readOnlyHint":false,"destructiveHint":false,"idempotentHint":false,"openWorldHint":false})");

    const Json& schema = tool["inputSchema"];
    std::vector<std::string> schema_members = {"type", "$schema", "properties"};
    if (!want.required.empty()) schema_members.push_back("required");
    EXPECT_EQ(keys_of(schema), schema_members);
    EXPECT_EQ(schema.value("type", ""), "object");
    EXPECT_EQ(schema.value("$schema", ""), kSchemaUri);
    if (!want.required.empty()) {
      EXPECT_EQ(json::write_compact(schema["required"]), want.required);
    }

    auto expected = json::parse(want.properties);
    ASSERT_TRUE(expected.has_value()) << expected.error();
    Json actual = schema["properties"];
    ASSERT_TRUE(actual.is_object());
    for (auto& [key, property] : expected->items()) {
      if (property.contains("description") && property["description"].is_null()) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(actual.contains(key));
        const Json& description = actual[key]["description"];
        ASSERT_TRUE(description.is_string());
        EXPECT_FALSE(description.get<std::string>().empty());
        actual[key]["description"] = nullptr;
      }
    }
    // Compact text compares member order as well as values.
    EXPECT_EQ(json::write_compact(actual), json::write_compact(*expected));
  }
}

TEST(ContractCatalog, OnlyTheBatchItemForbidsExtraMembers) {
  const std::string text(embedded::kCatalogJson);
  int count = 0;
  for (std::size_t at = text.find("\"additionalProperties\""); at != std::string::npos;
       at = text.find("\"additionalProperties\"", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 1);
}

TEST(ContractCatalog, NonAsciiTextIsStoredAsUtf8) {
  const std::string text(embedded::kCatalogJson);
  EXPECT_EQ(text.find("\\u"), std::string::npos);

  const Json& tools = contract_catalog()->tools;
  const std::string read = tools[1]["description"].get<std::string>();
  EXPECT_NE(read.find("\u2019"), std::string::npos) << read;
  const std::string path =
      tools[0]["inputSchema"]["properties"]["path"]["description"].get<std::string>();
  EXPECT_NE(path.find("\u9879\u76ee/\u8349\u7a3f"), std::string::npos) << path;
  const std::string status =
      tools[6]["inputSchema"]["properties"]["status"]["description"].get<std::string>();
  EXPECT_NE(status.find("\"all\""), std::string::npos) << status;
}

TEST(ContractCatalog, EveryToolIsCallableByItsExactName) {
  const ContractCatalog& catalog = contract_catalog().value();
  ASSERT_EQ(catalog.callable.size(), std::size(kTools));
  for (std::size_t i = 0; i < std::size(kTools); ++i) {
    const std::string_view name = kTools[i].name;
    SCOPED_TRACE(name);
    const Tool* tool = find_tool(catalog, name);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool, &catalog.callable[i]);
    EXPECT_EQ(tool->name, name);
    EXPECT_EQ(tool->handler, find_tool_handler(name));
    EXPECT_NE(tool->handler, nullptr);
  }
  for (const std::string_view name :
       {"", "space_Suggest", "SPACE_SUGGEST", "space_suggest ", " space_suggest", "space_sugges"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find_tool(catalog, name), nullptr);
  }
  EXPECT_EQ(find_tool(catalog, std::string_view("space_suggest\0", 14)), nullptr);
}

std::string read_golden(const char* name) {
  std::ifstream file(std::string(QUORVEL_CATALOG_GOLDEN_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// What an agent gets from tools/list and from initialize in each protocol version, byte for
// byte, as the program served it before the pre-check was declared in the catalog (the server
// version stands as @VERSION@); the declarations never reach an agent.
TEST(ContractCatalog, ServesTheRecordedBytes) {
  const std::string requests = read_golden("requests.jsonl");
  std::string want = read_golden("served.jsonl");
  const std::string mark = "@VERSION@";
  for (std::size_t at = want.find(mark); at != std::string::npos; at = want.find(mark, at)) {
    want.replace(at, mark.size(), kVersion);
    at += kVersion.size();
  }
  const ToolCaller no_tools = [](const Tool& tool, const Json*) -> Expected<Json> {
    ADD_FAILURE() << "unexpected tool call " << tool.name;
    return Json::object();
  };
  std::string served;
  std::istringstream lines(requests);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(handle_line(line, no_tools, served), std::nullopt);
  }
  EXPECT_EQ(served, want);
  EXPECT_EQ(served.find("x-pre-check"), std::string::npos);
}

TEST(BuildCatalog, DefectMessages) {
  struct Case {
    std::string_view name, document, message;
  };
  const Case kCases[] = {
      {"empty object", "{}", "companion contract catalog has no capabilities"},
      {"top level not an object", R"([{"capabilities":{}}])",
       "companion contract catalog has no capabilities"},
      {"no instructions", R"({"capabilities":{},"tools":[]})",
       "companion contract catalog has no instructions"},
      {"instructions not a string", R"({"capabilities":{},"instructions":["a"],"tools":[]})",
       "companion contract catalog has no instructions"},
      {"instructions null", R"({"capabilities":{},"instructions":null,"tools":[]})",
       "companion contract catalog has no instructions"},
      {"no tools", R"({"capabilities":{},"instructions":"x"})",
       "companion contract catalog has no tools"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto built = build_catalog(c.document);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), c.message);
  }
}

TEST(BuildCatalog, InvalidJsonCarriesTheParserMessage) {
  for (const std::string_view document : {"", "{", R"({"capabilities":{}} x)", "{'a':1}"}) {
    SCOPED_TRACE(document);
    const auto built = build_catalog(document);
    ASSERT_FALSE(built.has_value());
    const auto parsed = json::parse(document);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(built.error(), "companion contract catalog is invalid: " + parsed.error());
  }
}

TEST(BuildCatalog, KeepsAnyCapabilitiesAndToolsValue) {
  const auto built = build_catalog(
      R"({"tools":{"name":"space_suggest"},"instructions":"a\nb","capabilities":null})");
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_TRUE(built->capabilities.is_null());
  EXPECT_EQ(built->instructions, "a\nb");
  EXPECT_EQ(json::write_compact(built->tools), R"({"name":"space_suggest"})");
  // Tools that are not an array are served as they are but offer nothing to call.
  EXPECT_TRUE(built->callable.empty());
  EXPECT_EQ(find_tool(*built, "space_suggest"), nullptr);
}

TEST(BuildCatalog, ToolLookupSkipsEntriesWithoutAStringName) {
  const auto built = build_catalog(
      R"({"capabilities":{},"instructions":"","tools":["space_suggest",{"name":7},{"title":"space_suggest_batch"},null,{"name":"space_folder_list"}]})");
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_EQ(find_tool(*built, "space_suggest"), nullptr);
  EXPECT_EQ(find_tool(*built, "7"), nullptr);
  EXPECT_EQ(find_tool(*built, "space_suggest_batch"), nullptr);
  ASSERT_NE(find_tool(*built, "space_folder_list"), nullptr);
  EXPECT_EQ(built->callable.size(), 1u);
}

// A catalog of one tool whose properties are `properties` (and required `required`).
std::string one_tool(std::string_view name, std::string_view properties,
                     std::string_view required = "[]") {
  std::string document = R"({"capabilities":{},"instructions":"","tools":[{"name":")";
  document += name;
  document += R"(","inputSchema":{"type":"object","properties":)";
  document += properties;
  document += R"(,"required":)";
  document += required;
  document += "}}]}";
  return document;
}

// The pre-check a schema declares: the identifier first, then the checks of every tool
// (here declared by one tool and run by both), then the tool's own in schema order; the bounds
// of the keywords it enforces, the failure text with them written in, required as listed.
TEST(BuildCatalog, ReadsThePreCheckFromTheSchemas) {
  using Shape = ArgumentCheck::Shape;
  const auto built = build_catalog(
      R"({"capabilities":{},"instructions":"","tools":[)"
      R"({"name":"space_suggest","inputSchema":{"type":"object","properties":{)"
      R"("n":{"type":"integer","minimum":2,"maximum":9,"x-pre-check":{"enforce":["maximum"],"failure":"at most {maximum}"}},)"
      R"("p":{"type":"string","minLength":1,"x-pre-check":{"step":"every tool","enforce":["minLength"],"failure":">={minLength} or {minLength}"}},)"
      R"("e":{"type":"string","enum":["a","b"],"x-pre-check":{"enforce":["enum"]}},)"
      R"("d":{"type":"string","minLength":1,"maxLength":3,"x-pre-check":{"step":"identifier","enforce":["minLength","maxLength"],"failure":"d"}},)"
      R"("a":{"minItems":1,"type":"array","x-pre-check":{}},)"
      R"("plain":{"type":"string","maxLength":5}},"required":["d","a"]}},)"
      R"({"name":"space_folder_list","inputSchema":{"type":"object","properties":{}}}]})");
  ASSERT_TRUE(built.has_value()) << built.error();
  ASSERT_EQ(built->callable.size(), 2u);
  const ArgumentCheck p{"p", Shape::kString, false, 1, ArgumentCheck::kUnbounded, ">=1 or 1", {}};
  const std::vector<ArgumentCheck> suggest = {
      {"d", Shape::kString, true, 1, 3, "d", {}},
      p,
      {"n", Shape::kInteger, false, 0, 9, "at most 9", {}},
      {"e", Shape::kOneOf, false, 0, ArgumentCheck::kUnbounded, std::nullopt, {"a", "b"}},
      {"a", Shape::kArray, true, 0, ArgumentCheck::kUnbounded, std::nullopt, {}},
  };
  EXPECT_TRUE(built->callable[0].checks == suggest);
  EXPECT_TRUE(built->callable[1].checks == std::vector<ArgumentCheck>{p});
  // What is left is the schema as served.
  EXPECT_EQ(json::write_compact(built->tools[0]["inputSchema"]["properties"]["n"]),
            R"({"type":"integer","minimum":2,"maximum":9})");
  EXPECT_EQ(json::write_compact(built->tools[0]["inputSchema"]["properties"]["a"]),
            R"({"minItems":1,"type":"array"})");
}

TEST(BuildCatalog, WrongDeclarationsAreDefects) {
  struct Case {
    std::string_view name;
    std::string document;
    std::string_view message;
  };
  const std::string kWrong = "companion contract catalog declares space_suggest wrongly: ";
  const Case kCases[] = {
      {"not an object", one_tool("space_suggest", R"({"a":{"type":"string","x-pre-check":true}})"),
       "a: its x-pre-check is not an object"},
      {"unknown step",
       one_tool("space_suggest", R"({"a":{"type":"string","x-pre-check":{"step":"first"}}})"),
       R"(a: its step is neither "identifier" nor "every tool")"},
      {"no type", one_tool("space_suggest", R"({"a":{"maxLength":3,"x-pre-check":{}}})"),
       "a: it has no type"},
      {"a boolean", one_tool("space_suggest", R"({"a":{"type":"boolean","x-pre-check":{}}})"),
       "a: a boolean is not checked before the call"},
      {"bound not declared",
       one_tool("space_suggest",
                R"({"a":{"type":"string","x-pre-check":{"enforce":["maxLength"]}}})"),
       "a: it enforces maxLength, which its schema does not declare"},
      {"bound of another type",
       one_tool("space_suggest",
                R"({"a":{"type":"string","maximum":3,"x-pre-check":{"enforce":["maximum"]}}})"),
       "a: it cannot enforce maximum on a string"},
      {"bound not a count",
       one_tool(
           "space_suggest",
           R"({"a":{"type":"string","maxLength":-1,"x-pre-check":{"enforce":["maxLength"]}}})"),
       "a: its maxLength is not a non-negative integer"},
      {"enum of numbers",
       one_tool("space_suggest",
                R"({"a":{"type":"string","enum":[1],"x-pre-check":{"enforce":["enum"]}}})"),
       "a: its enum is not a list of strings"},
      {"failure names a bound left out",
       one_tool(
           "space_suggest",
           R"({"a":{"type":"string","minLength":1,"maxLength":3,"x-pre-check":{"enforce":["maxLength"],"failure":"{minLength}"}}})"),
       "a: its failure names {minLength}, which it does not enforce"},
      {"unclosed failure",
       one_tool("space_suggest",
                R"({"a":{"type":"string","x-pre-check":{"failure":"at most {maxLength"}}})"),
       "a: an unclosed { in its failure"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto built = build_catalog(c.document);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), kWrong + std::string(c.message));
  }

  // The checks of every tool must be the same check wherever they are declared.
  const auto twice = build_catalog(
      R"({"capabilities":{},"instructions":"","tools":[)"
      R"({"name":"space_folder_list","inputSchema":{"properties":{"limit":{"type":"integer","maximum":100,"x-pre-check":{"step":"every tool","enforce":["maximum"]}}}}},)"
      R"({"name":"space_comment_list","inputSchema":{"properties":{"limit":{"type":"integer","maximum":99,"x-pre-check":{"step":"every tool","enforce":["maximum"]}}}}}]})");
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error(),
            "companion contract catalog declares space_comment_list wrongly: limit: another tool "
            "declares it with another check");

  // A tool needs its handler.
  const auto unbound = build_catalog(one_tool("space_unknown", "{}"));
  ASSERT_FALSE(unbound.has_value());
  EXPECT_EQ(unbound.error(), "companion contract catalog has no handler for space_unknown");
}

}  // namespace
}  // namespace quorvel::mcp
