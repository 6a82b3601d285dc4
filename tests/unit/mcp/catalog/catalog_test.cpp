#include "mcp/catalog/catalog.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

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
  for (const ToolCase& tool : kTools) {
    SCOPED_TRACE(tool.name);
    EXPECT_TRUE(is_catalog_tool(catalog, tool.name));
  }
  for (const std::string_view name :
       {"", "space_Suggest", "SPACE_SUGGEST", "space_suggest ", " space_suggest", "space_sugges"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_catalog_tool(catalog, name));
  }
  EXPECT_FALSE(is_catalog_tool(catalog, std::string_view("space_suggest\0", 14)));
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
  EXPECT_FALSE(is_catalog_tool(*built, "space_suggest"));
}

TEST(BuildCatalog, ToolLookupSkipsEntriesWithoutAStringName) {
  const auto built = build_catalog(
      R"({"capabilities":{},"instructions":"","tools":["space_a",{"name":7},{"title":"space_b"},null,{"name":"space_c"}]})");
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_FALSE(is_catalog_tool(*built, "space_a"));
  EXPECT_FALSE(is_catalog_tool(*built, "7"));
  EXPECT_FALSE(is_catalog_tool(*built, "space_b"));
  EXPECT_TRUE(is_catalog_tool(*built, "space_c"));
}

}  // namespace
}  // namespace quorvel::mcp
