// The tool table against the catalog the agent reads: the same tools, and every pre-check
// bound equal to the bound the tool's schema declares, so that a limit changed in one place
// only fails here. The bounds the catalog advertises but leaves to the extension are listed.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/scripted_extension.h"
#include "json/json.h"
#include "mcp/tools/dispatcher.h"

namespace quorvel::embedded {
extern const std::string_view kCatalogJson;
}  // namespace quorvel::embedded

namespace quorvel::mcp {
namespace {

using Shape = ArgumentCheck::Shape;

Json catalog_tools() {
  auto catalog = json::parse(embedded::kCatalogJson);
  EXPECT_TRUE(catalog.has_value());
  return catalog ? (*catalog)["tools"] : Json::array();
}

const ToolEntry* entry_named(std::string_view name) {
  for (const ToolEntry* entry : tool_table()) {
    if (entry->name == name) return entry;
  }
  return nullptr;
}

// "<tool> <argument> <schema keyword>": a bound the catalog advertises that the pre-check
// deliberately does not enforce.
const std::set<std::string> kLeftToTheExtension = {
    "space_document_create parentId minLength",
    "space_document_create parentId maxLength",
    "space_document_create operationId minLength",
    "space_document_create operationId maxLength",
    "space_document_read id maxLength",
    "space_document_read from minimum",
    "space_document_read from maximum",
    "space_document_read to minimum",
    "space_document_read to maximum",
    "space_document_read version minimum",
    "space_document_read version maximum",
    "space_document_find version minimum",
    "space_document_find version maximum",
    "space_suggest baseVersion minimum",
    "space_suggest baseVersion maximum",
    "space_suggest from maximum",
    "space_suggest to maximum",
    "space_suggest commentId minLength",
    "space_suggest commentId maxLength",
    "space_suggest operationId minLength",
    "space_suggest operationId maxLength",
    "space_suggest_batch baseVersion minimum",
    "space_suggest_batch baseVersion maximum",
    "space_suggest_batch commentId minLength",
    "space_suggest_batch commentId maxLength",
};

constexpr std::uint64_t kNone = ArgumentCheck::kUnbounded;

// What a schema property declares, in the terms of a check.
struct Declared {
  std::string type;
  std::uint64_t min = 0;
  std::uint64_t max = kNone;
  std::vector<std::string> keywords;  // the bound keywords present
  std::vector<std::string> allowed;
};

Declared declared(const Json& property) {
  Declared d;
  d.type = property.value("type", "");
  const auto bound = [&](const char* keyword, std::uint64_t& into) {
    if (!property.contains(keyword)) return;
    into = property[keyword].get<std::uint64_t>();
    d.keywords.emplace_back(keyword);
  };
  bound("minLength", d.min);
  bound("maxLength", d.max);
  bound("minimum", d.min);
  bound("maximum", d.max);
  bound("minItems", d.min);
  bound("maxItems", d.max);
  if (property.contains("enum")) {
    d.keywords.emplace_back("enum");
    for (const Json& value : property["enum"]) d.allowed.push_back(value.get<std::string>());
  }
  return d;
}

TEST(ToolTable, ListsTheCatalogsToolsOnce) {
  std::set<std::string_view> table;
  for (const ToolEntry* entry : tool_table()) EXPECT_TRUE(table.insert(entry->name).second);
  std::set<std::string_view> catalog;
  const Json tools = catalog_tools();
  for (const Json& tool : tools) catalog.insert(tool["name"].get_ref<const std::string&>());
  EXPECT_EQ(table, catalog);
}

TEST(ToolTable, PreCheckBoundsAreTheCatalogsBounds) {
  const Json tools = catalog_tools();
  for (const Json& tool : tools) {
    const std::string& name = tool["name"].get_ref<const std::string&>();
    SCOPED_TRACE(name);
    const ToolEntry* entry = entry_named(name);
    ASSERT_NE(entry, nullptr);
    const Json& schema = tool["inputSchema"];
    const Json& properties = schema["properties"];
    const auto required = [&](std::string_view argument) {
      for (const Json& listed : schema.value("required", Json::array())) {
        if (listed == argument) return true;
      }
      return false;
    };

    std::vector<const ArgumentCheck*> checks;
    if (entry->identifier != nullptr) checks.push_back(entry->identifier);
    checks.push_back(&kLimitCheck);
    checks.push_back(&kCursorCheck);
    for (const ArgumentCheck& check : entry->checks) checks.push_back(&check);

    std::set<std::string> enforced;  // "<argument> <keyword>"
    for (const ArgumentCheck* check : checks) {
      SCOPED_TRACE(check->name);
      if (!properties.contains(check->name)) {
        // limit and cursor are checked for every tool; nothing else may be checked unseen.
        EXPECT_TRUE(check == &kLimitCheck || check == &kCursorCheck);
        continue;
      }
      const Declared d = declared(properties[check->name]);
      EXPECT_EQ(check->required, required(check->name));
      switch (check->shape) {
        case Shape::kString:
          EXPECT_EQ(d.type, "string");
          break;
        case Shape::kInteger:
          EXPECT_EQ(d.type, "integer");
          break;
        case Shape::kArray:
          EXPECT_EQ(d.type, "array");
          break;
        case Shape::kOneOf:
          EXPECT_EQ(d.type, "string");
          EXPECT_EQ(d.allowed,
                    std::vector<std::string>(check->allowed.begin(), check->allowed.end()));
          enforced.insert(std::string(check->name) + " enum");
          continue;
      }
      const std::string prefix = name + " " + check->name + " ";
      for (const std::string& keyword : d.keywords) {
        const bool lower = keyword.starts_with("min");
        const std::uint64_t want = lower ? d.min : d.max;
        const std::uint64_t have = lower ? check->min : check->max;
        if (kLeftToTheExtension.contains(prefix + keyword)) {
          EXPECT_NE(have, want) << keyword << " is listed as left to the extension";
          continue;
        }
        EXPECT_EQ(have, want) << keyword;
        enforced.insert(std::string(check->name) + " " + keyword);
      }
      // A bound the check holds must be one the schema declares.
      if (check->min > 0) {
        EXPECT_EQ(d.min, check->min) << "lower bound";
      }
      if (check->max != kNone) {
        EXPECT_EQ(d.max, check->max) << "upper bound";
      }
    }

    // Every bound the schema declares is enforced here or listed as the extension's.
    for (const auto& [argument, property] : properties.items()) {
      for (const std::string& keyword : declared(property).keywords) {
        const std::string bound = argument + " " + keyword;
        EXPECT_TRUE(enforced.contains(bound) || kLeftToTheExtension.contains(name + " " + bound))
            << bound << " is neither checked nor listed as left to the extension";
      }
    }
  }
}

// The batch items are checked while they are mapped: the text bound and the members allowed
// are the item schema's.
TEST(ToolTable, BatchItemsFollowTheItemSchema) {
  Json item_schema;
  for (const Json& tool : catalog_tools()) {
    if (tool["name"] == "space_suggest_batch") {
      item_schema = tool["inputSchema"]["properties"]["suggestions"]["items"];
    }
  }
  ASSERT_TRUE(item_schema.is_object());
  const Json& properties = item_schema["properties"];

  // Integers as the parser types them: unsigned.
  const auto run = [](const Json& item) {
    testing::ScriptedExtension kernel;
    kernel.answer(Json::object());
    const Json arguments = {
        {"docId", "d"}, {"baseVersion", 1u}, {"suggestions", Json::array({item})}};
    const auto result = call_tool(kernel, "space_suggest_batch", &arguments);
    return result ? std::string("ok") : result.error().message;
  };
  const std::string too_long =
      "Input validation error: Invalid arguments for tool space_suggest_batch: suggestions: "
      "expected text of at most 100000 characters";
  for (const char* text : {"expected", "replacement"}) {
    SCOPED_TRACE(text);
    const auto bound = properties[text]["maxLength"].get<std::size_t>();
    Json item = {{"from", 0u}, {"to", 0u}, {"expected", ""}, {"replacement", ""}};
    item[text] = std::string(bound, 'x');
    EXPECT_EQ(run(item), "ok");
    item[text] = std::string(bound + 1, 'x');
    EXPECT_EQ(run(item), too_long);
  }

  // Every member the schema lists is taken; one it does not list refuses the item.
  Json full = Json::object();
  for (const auto& [member, property] : properties.items()) {
    const std::string type = property.value("type", "");
    if (type == "integer") {
      full[member] = 0u;
    } else if (property.contains("enum")) {
      full[member] = property["enum"][0];
    } else {
      full[member] = "x";
    }
  }
  EXPECT_EQ(run(full), "ok");
  full["note"] = "n";
  EXPECT_EQ(run(full), "Invalid tool arguments");
}

}  // namespace
}  // namespace quorvel::mcp
