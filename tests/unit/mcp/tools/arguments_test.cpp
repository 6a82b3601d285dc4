#include "mcp/tools/arguments.h"

#include <gtest/gtest.h>

#include "fakes/scripted_extension.h"
#include "mcp/tools/catalog_call.h"

namespace quorvel::mcp {
namespace {

// What a call with these arguments comes to before anything is sent: "ok" when it reaches the
// extension (which then fails it), else the message of the fault that stopped it.
std::string check(std::string_view tool, const std::string& arguments) {
  quorvel::testing::ScriptedExtension kernel;
  kernel.fail("TEST_REACHED", "reached the extension");
  const Json args = Json::parse(arguments);
  const auto result = call_catalog_tool(kernel, tool, &args);
  if (!result && wire::code_text(result.error()) == "TEST_REACHED") return "ok";
  EXPECT_TRUE(kernel.calls.empty()) << tool << " " << arguments;
  return result ? "success" : result.error().message;
}

// The arguments a tool needs beyond the one under test, so that only that one can stop it.
const std::string kSuggestRest = R"("baseVersion":1,"expected":"","replacement":"")";
const std::string kBatchItem = R"({"from":0,"to":0,"expected":"","replacement":""})";

std::string formatted(std::string_view tool, std::string_view argument, std::string_view text) {
  return "Input validation error: Invalid arguments for tool " + std::string(tool) + ": " +
         std::string(argument) + ": " + std::string(text);
}

TEST(PreCheck, ReportsTheFirstFailureInOrder) {
  const std::string kId = "Too small: expected string to have >=1 characters";
  const std::string kLimit = "expected an integer between 1 and 100";
  const std::string three_byte_200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "\xE4\xB8\xAD";
    return s;
  }();
  struct Case {
    std::string tool;
    std::string arguments;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"space_suggest", R"({})", formatted("space_suggest", "docId", kId)},
      {"space_suggest", R"({"docId":5})", formatted("space_suggest", "docId", kId)},
      {"space_comment_list", R"({"docId":""})", formatted("space_comment_list", "docId", kId)},
      {"space_document_find", R"({"docId":")" + std::string(201, 'a') + R"("})",
       formatted("space_document_find", "docId", kId)},
      {"space_comment_list", R"({"docId":")" + three_byte_200 + R"("})", "ok"},
      {"space_document_read", R"({"id":""})", formatted("space_document_read", "id", kId)},
      {"space_document_read", R"({"id":")" + std::string(500, 'a') + R"("})", "ok"},
      {"space_document_create", R"({"text":"t"})", "ok"},
      {"space_folder_list", R"({"anything":[1]})", "ok"},
      // limit and cursor, for every tool
      {"space_folder_list", R"({"limit":1})", "ok"},
      {"space_folder_list", R"({"limit":100})", "ok"},
      {"space_folder_list", R"({"limit":0})", formatted("space_folder_list", "limit", kLimit)},
      {"space_folder_list", R"({"limit":101})", formatted("space_folder_list", "limit", kLimit)},
      {"space_folder_list", R"({"limit":5.0})", formatted("space_folder_list", "limit", kLimit)},
      {"space_folder_list", R"({"limit":-1})", formatted("space_folder_list", "limit", kLimit)},
      {"space_folder_list", R"({"limit":"5"})", formatted("space_folder_list", "limit", kLimit)},
      {"space_suggest", R"({"docId":"d","limit":0,"from":1,"to":2})",
       formatted("space_suggest", "limit", kLimit)},
      {"space_folder_list", R"({"cursor":")" + std::string(1000, 'c') + R"("})", "ok"},
      {"space_folder_list", R"({"cursor":")" + std::string(1001, 'c') + R"("})",
       formatted("space_folder_list", "cursor", "expected a string of at most 1000")},
      {"space_folder_list", R"({"limit":0,"cursor":1})",
       formatted("space_folder_list", "limit", kLimit)},
      // own checks
      {"space_suggest", R"({"docId":"d","to":1})",
       formatted("space_suggest", "from", "expected a non-negative integer")},
      {"space_suggest", R"({"docId":"d","from":1,"to":1e2})",
       formatted("space_suggest", "to", "expected a non-negative integer")},
      {"space_suggest", R"({"docId":"d","from":0,"to":18446744073709551616})",
       formatted("space_suggest", "to", "expected a non-negative integer")},
      {"space_suggest", R"({"docId":"d","from":0,"to":18446744073709551615,)" + kSuggestRest + "}",
       "ok"},
      {"space_suggest", R"({"docId":"d","from":0,"to":-0})",
       formatted("space_suggest", "to", "expected a non-negative integer")},
      {"space_suggest",
       R"({"docId":"d","from":0,"to":0,"explanation":")" + std::string(201, 'e') + R"("})",
       formatted("space_suggest", "explanation", "expected a string of at most 200 characters")},
      {"space_suggest", R"({"docId":"d","from":0,"to":0,"author":"",)" + kSuggestRest + "}",
       "Invalid tool arguments"},
      {"space_suggest", R"({"docId":"d","from":0,"to":0,"author":"Claude",)" + kSuggestRest + "}",
       "Invalid tool arguments"},
      {"space_suggest", R"({"docId":"d","from":0,"to":0,"author":"glm",)" + kSuggestRest + "}",
       "ok"},
      {"space_comment_list", R"({"docId":"d","commentIds":[1,2]})", "ok"},
      {"space_comment_list", R"({"docId":"d","commentIds":"c1"})",
       formatted("space_comment_list", "commentIds", "expected an array of at most 100 strings")},
      {"space_comment_list", R"({"docId":"d","status":")" + std::string(41, 's') + R"("})",
       formatted("space_comment_list", "status", "expected a string of at most 40 characters")},
      {"space_document_create", R"({"path":")" + std::string(1001, 'p') + R"("})",
       formatted("space_document_create", "path", "expected a string of at most 1000 characters")},
      {"space_suggestion_list", R"({"docId":"d","status":"open"})", "Invalid tool arguments"},
      {"space_suggestion_list", R"({"docId":"d","status":"conflicted"})", "ok"},
      {"space_document_find", R"({"docId":"d","query":""})",
       formatted("space_document_find", "query",
                 "expected a non-empty string of at most 1000 characters")},
      {"space_suggest_batch", R"({"docId":"d","suggestions":[]})",
       formatted("space_suggest_batch", "suggestions", "expected an array of 1 to 50 items")},
      {"space_suggest_batch", R"({"docId":"d","suggestions":{}})",
       formatted("space_suggest_batch", "suggestions", "expected an array of 1 to 50 items")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.substr(0, 80));
    EXPECT_EQ(check(c.tool, c.arguments), c.want);
  }
}

TEST(PreCheck, LeavesTheUnenforcedSchemaLimitsToTheExtension) {
  // The catalog declares these limits; the local checks deliberately do not enforce them.
  EXPECT_EQ(check("space_suggest",
                  R"({"docId":"d","from":9007199254740992,"to":1,)" + kSuggestRest + "}"),
            "ok");
  EXPECT_EQ(check("space_document_create",
                  R"({"parentId":"","operationId":")" + std::string(300, 'o') + R"("})"),
            "ok");
  EXPECT_EQ(check("space_suggest",
                  R"({"docId":"d","from":5,"to":1,"commentId":"",)" + kSuggestRest + "}"),
            "ok");
  EXPECT_EQ(check("space_comment_list",
                  R"({"docId":"d","commentIds":["", ")" + std::string(300, 'c') + R"("]})"),
            "ok");
  EXPECT_EQ(check("space_suggestion_list", R"({"docId":"d","suggestionId":0})"), "ok");
  Json item = Json::parse(kBatchItem);
  item["explanation"] = std::string(300, 'e');
  EXPECT_EQ(check("space_suggest_batch",
                  R"({"docId":"d","baseVersion":1,"suggestions":[)" + item.dump() + "]}"),
            "ok");
}

TEST(Readers, TypeEachArgument) {
  const Json args = Json::parse(
      R"({"s":"x","e":"","n":7,"neg":-7,"f":1.5,"b":false,"a":["p","q"],"mixed":["p",1],"null":null})");
  EXPECT_EQ(*required_nonempty_string(args, "s"), "x");
  EXPECT_FALSE(required_nonempty_string(args, "e"));
  EXPECT_EQ(*required_string(args, "e"), "");
  EXPECT_FALSE(required_string(args, "missing"));
  EXPECT_FALSE(required_string(args, "n"));
  EXPECT_EQ(*optional_string(args, "missing"), std::nullopt);
  EXPECT_FALSE(optional_string(args, "null"));
  EXPECT_EQ(*required_integer(args, "n"), 7u);
  EXPECT_FALSE(required_integer(args, "neg"));
  EXPECT_FALSE(optional_integer(args, "f"));
  EXPECT_EQ(*optional_boolean(args, "b"), false);
  EXPECT_FALSE(optional_boolean(args, "s"));
  EXPECT_EQ(**optional_string_array(args, "a"), (std::vector<std::string>{"p", "q"}));
  EXPECT_FALSE(optional_string_array(args, "mixed"));
  EXPECT_EQ(required_integer(args, "f").error().message, "Invalid tool arguments");
}

TEST(References, DecodeAndEncode) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"Space:abc", "Space:abc"},
      {"space:", ""},
      {"space:%E4%B8%AD", "\xE4\xB8\xAD"},
      {"space:%e4%b8%ad", "\xE4\xB8\xAD"},
      {"space:a+b%20c", "a+b c"},
      {"space:%4", std::nullopt},
      {"space:%", std::nullopt},
      {"space:%G0", std::nullopt},
      {"space:%FF", std::nullopt},
      {"space:%C3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = decode_reference(c.text);
    if (c.want) {
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(*decoded, *c.want);
    } else {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error().message, "Invalid Space reference");
      EXPECT_EQ(decoded.error().code, wire::ErrorCode::kInvalidInput);
    }
  }
  EXPECT_EQ(encode_reference("a b/c"), "space:a%20b%2Fc");
  EXPECT_EQ(encode_reference("A-z_0.9!~*'()%\xE4\xB8\xAD"), "space:A-z_0.9!~*'()%25%E4%B8%AD");
  for (const std::string id : {"", "x y", "100%", "\xF0\x9F\x98\x80/space:"}) {
    EXPECT_EQ(*decode_reference(encode_reference(id)), id);
  }
}

TEST(FolderPaths, Normalise) {
  struct Case {
    std::string path;
    std::optional<std::vector<std::string>> want;
  };
  const Case cases[] = {
      {" /Projects/ Weekly /", std::vector<std::string>{"Projects", "Weekly"}},
      {"/", std::vector<std::string>{}},
      {"  ", std::vector<std::string>{}},
      {"", std::vector<std::string>{}},
      {"///", std::vector<std::string>{}},
      {"\xE3\x80\x80/a\xC2\xA0/\xE3\x80\x80", std::vector<std::string>{"a"}},
      {"\xE9\xA1\xB9\xE7\x9B\xAE/\xE8\x8D\x89\xE7\xA8\xBF",
       std::vector<std::string>{"\xE9\xA1\xB9\xE7\x9B\xAE", "\xE8\x8D\x89\xE7\xA8\xBF"}},
      {"Projects//Weekly", std::nullopt},
      {"a/./b", std::nullopt},
      {"a/../b", std::nullopt},
      {"a/ /b", std::nullopt},
      {"..", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto names = normalize_folder_path(c.path);
    if (c.want) {
      ASSERT_TRUE(names.has_value());
      EXPECT_EQ(*names, *c.want);
    } else {
      ASSERT_FALSE(names.has_value());
      EXPECT_EQ(names.error().message, "Invalid tool arguments");
    }
  }
}

}  // namespace
}  // namespace quorvel::mcp
