// The eight tools against a scripted extension: what each sends (member order included),
// in which order it reads its arguments, and how it shapes answers and errors.
#include <gtest/gtest.h>

#include "fakes/scripted_extension.h"
#include "mcp/tools/catalog_call.h"
#include "mcp/tools/document_steps.h"
#include "mcp/tools/support/cursor.h"

namespace quorvel::mcp {
namespace {

using testing::ScriptedExtension;

Json parse(const std::string& text) {
  return Json::parse(text);
}

Expected<Json> run(ScriptedExtension& kernel, std::string_view tool, const std::string& arguments) {
  const Json args = parse(arguments);
  return call_catalog_tool(kernel, tool, &args);
}

std::string error_of(const Expected<Json>& result) {
  if (result) return "success " + result->dump();
  const wire::CompanionError& error = result.error();
  return std::string(wire::code_text(error)) + ": " + wire::shown_message(error) +
         (error.details.empty() ? "" : " " + error.details.dump()) +
         (error.fault_domain
              ? " [" + std::string(wire::fault_domain_name(*error.fault_domain)) + "]"
              : "");
}

std::string calls_of(const ScriptedExtension& kernel) {
  std::string text;
  for (const auto& call : kernel.calls) text += call.method + call.arguments.dump() + ";";
  return text;
}

const char* kDocument =
    R"({"id":"abc def","title":"T","content":"Hello world","version":3,"suggestions":[],"comments":[]})";

TEST(Dispatcher, NormalisesArgumentsBeforeThePreCheck) {
  ScriptedExtension kernel;
  // Any other value is refused before the pre-check looks for the missing id.
  for (const char* arguments : {"[]", "[{\"id\":\"d\"}]", "\"d\"", "7", "true"}) {
    SCOPED_TRACE(arguments);
    const Json value = parse(arguments);
    EXPECT_EQ(error_of(call_catalog_tool(kernel, "space_document_read", &value)),
              "INVALID_INPUT: Invalid tool arguments");
  }
  // Absent and null arguments are an empty object: the pre-check then names the missing id.
  const Json null_value(nullptr);
  for (const Json* arguments : {static_cast<const Json*>(nullptr), &null_value}) {
    EXPECT_EQ(error_of(call_catalog_tool(kernel, "space_document_read", arguments)),
              "INVALID_INPUT: Input validation error: Invalid arguments for tool "
              "space_document_read: id: "
              "Too small: expected string to have >=1 characters");
  }
  EXPECT_TRUE(kernel.calls.empty());
}

TEST(Dispatcher, ReadsReviewDocumentsWithTheirChecks) {
  struct Case {
    const char* name;
    std::string answer;
    std::optional<std::uint64_t> version;
    std::string want;
  };
  const Case cases[] = {
      {"found", kDocument, std::nullopt, ""},
      {"version matches", kDocument, 3, ""},
      {"null", "null", std::nullopt, "DOCUMENT_NOT_FOUND: Document not found"},
      {"not an object", "[1]", std::nullopt, "INVALID_RESPONSE: Invalid review document"},
      {"version a string",
       R"({"id":"a","title":"T","content":"","version":"3","suggestions":[],"comments":[]})",
       std::nullopt, "INVALID_RESPONSE: Invalid review document"},
      {"no comments", R"({"id":"a","title":"T","content":"","version":3,"suggestions":[]})",
       std::nullopt, "INVALID_RESPONSE: Invalid review document"},
      {"stale", kDocument, 2,
       R"(VERSION_CONFLICT: Document changed; read it again {"currentVersion":3})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedExtension kernel;
    kernel.answer(parse(c.answer));
    // Through the tool that reads a document whole: a good one goes on to the instructions.
    kernel.answer(Json::object()).answer(Json::object());
    std::string arguments = R"({"id":"space:abc%20def")";
    if (c.version) {
      arguments += ",\"version\":";
      arguments += std::to_string(*c.version);
    }
    arguments += "}";
    const Expected<Json> result = run(kernel, "space_document_read", arguments);
    EXPECT_EQ(result ? "" : error_of(result), c.want);
    ASSERT_FALSE(kernel.calls.empty());
    EXPECT_EQ(kernel.calls.front().method + kernel.calls.front().arguments.dump(),
              R"(readReviewDocument["abc def"])");
    EXPECT_EQ(kernel.calls.size(), c.want.empty() ? 3u : 1u);
  }
  ScriptedExtension offline;
  offline.fail("EXTENSION_OFFLINE", "Browser extension did not respond.");
  EXPECT_EQ(error_of(run(offline, "space_document_read", R"({"id":"x"})")),
            "EXTENSION_OFFLINE: Browser extension did not respond.");
}

TEST(Dispatcher, AttachesReferences) {
  EXPECT_EQ(attach_reference(parse(R"({"id":"abc def","x":1})"), Json::object()).dump(),
            R"({"id":"abc def","x":1,"reference":"space:abc%20def"})");
  EXPECT_EQ(
      attach_reference(parse(R"({"reference":"space:own","id":"abc"})"), Json::object()).dump(),
      R"({"reference":"space:own","id":"abc"})");
  EXPECT_EQ(attach_reference(parse(R"({"reference":"","id":"abc"})"), Json::object()).dump(),
            R"({"reference":"space:abc","id":"abc"})");
  // The value's docId comes before the arguments' docId, which comes before the value's id.
  EXPECT_EQ(attach_reference(parse(R"({"id":"i"})"), parse(R"({"docId":"space:d%21"})")).dump(),
            R"({"id":"i","reference":"space:d!"})");
  EXPECT_EQ(attach_reference(parse(R"({"x":1})"), parse(R"({"y":1})")).dump(), R"({"x":1})");
  EXPECT_EQ(attach_reference(parse(R"({"docId":"space:%ZZ"})"), Json::object()).dump(),
            R"({"docId":"space:%ZZ"})");
  EXPECT_EQ(attach_reference(parse(R"({"docId":""})"), Json::object()).dump(), R"({"docId":""})");
  EXPECT_EQ(attach_reference(parse("[1]"), parse(R"({"docId":"d"})")).dump(), "[1]");
}

TEST(Dispatcher, OperationIds) {
  EXPECT_EQ(operation_id(std::string("op-1")), "op-1");
  EXPECT_EQ(operation_id(std::string("")).size(), 16u);
  EXPECT_NE(operation_id(std::nullopt), operation_id(std::nullopt));
}

TEST(DocumentRead, WholeDocumentWithCommentsAndCollaboration) {
  ScriptedExtension kernel;
  kernel
      .answer(parse(
          R"({"id":"abc def","title":"T","content":"c","version":3,"suggestions":[],)"
          R"("comments":[{"id":"c1","status":"open","resolved":{"by":"u"},"stale":"yes","extra":1}],"more":true})"))
      .answer(parse(R"({"content":"Global"})"))
      .answer(parse(R"({"content":"Be brief"})"));
  const Expected<Json> result = run(kernel, "space_document_read", R"({"id":"space:abc%20def"})");
  ASSERT_TRUE(result.has_value()) << error_of(result);
  EXPECT_EQ(
      result->dump(),
      R"({"id":"abc def","title":"T","content":"c","version":3,"suggestions":[],)"
      R"("comments":[{"id":"c1","docId":"","quote":"","body":"","anchor":null,"resolved":true,"status":"open","stale":false}],)"
      R"("more":true,"collaboration":{"instructions":"Global\n\nBe brief"},"reference":"space:abc%20def"})");
  EXPECT_EQ(
      calls_of(kernel),
      R"(readReviewDocument["abc def"];readInstructions["global"];readInstructions["document","abc def"];)");
}

TEST(DocumentRead, CollaborationTakesOnlyNonEmptyTexts) {
  struct Case {
    std::string global, document, want;
  };
  const Case cases[] = {
      {"null", R"({"content":"Be brief"})", "Be brief"},
      {R"({"content":""})", R"({"content":7})", ""},
      {R"({"content":"G"})", "[]", "G"},
  };
  for (const Case& c : cases) {
    ScriptedExtension kernel;
    kernel.answer(parse(c.global)).answer(parse(c.document));
    EXPECT_EQ((*read_collaboration(kernel, "d"))["instructions"], c.want);
  }
  ScriptedExtension no_document;
  no_document.answer(parse(R"({"content":"G"})"));
  EXPECT_EQ((*read_collaboration(no_document, ""))["instructions"], "G");
  EXPECT_EQ(no_document.calls.size(), 1u);
}

TEST(DocumentRead, RangesAndTheirArgumentRules) {
  ScriptedExtension kernel;
  kernel.answer(parse(kDocument));
  const Expected<Json> range =
      run(kernel, "space_document_read", R"({"id":"abc def","from":6,"to":11,"version":3})");
  ASSERT_TRUE(range.has_value()) << error_of(range);
  EXPECT_EQ(
      range->dump(),
      R"({"docId":"abc def","version":3,"from":6,"to":11,"content":"world","reference":"space:abc%20def"})");

  for (const char* arguments :
       {R"({"id":"d","from":1})", R"({"id":"d","to":1})", R"({"id":"d","from":1,"to":2})",
        R"({"id":"d","version":-1})", R"({"id":"d","from":"1","to":2,"version":3})"}) {
    SCOPED_TRACE(arguments);
    ScriptedExtension untouched;
    EXPECT_EQ(error_of(run(untouched, "space_document_read", arguments)),
              "INVALID_INPUT: Invalid tool arguments");
    EXPECT_TRUE(untouched.calls.empty());
  }
  ScriptedExtension out_of_range;
  out_of_range.answer(parse(kDocument));
  EXPECT_EQ(error_of(run(out_of_range, "space_document_read",
                         R"({"id":"d","from":6,"to":12,"version":3})")),
            "INVALID_RANGE: Invalid UTF-16 range");
  ScriptedExtension stale;
  stale.answer(parse(kDocument));
  EXPECT_EQ(error_of(run(stale, "space_document_read", R"({"id":"d","version":4})")),
            R"(VERSION_CONFLICT: Document changed; read it again {"currentVersion":3})");
  ScriptedExtension bad_comment;
  bad_comment
      .answer(parse(
          R"({"id":"d","title":"T","content":"","version":1,"suggestions":[],"comments":["c"]})"))
      .answer(parse("{}"))
      .answer(parse("{}"));
  EXPECT_EQ(error_of(run(bad_comment, "space_document_read", R"({"id":"d"})")),
            "INVALID_RESPONSE: Invalid review document");
}

const char* kTree =
    R"({"treeRevision":9,"nodes":[{"kind":"folder","id":"f1","name":"Projects"},)"
    R"({"kind":"folder","id":"f2","name":"Weekly","parentId":"f1"},{"kind":"folder","id":"f3","name":"Projects"},)"
    R"({"kind":"document","id":"d1","name":"Doc"}]})";

TEST(DocumentCreate, ResolvesTheTargetBeforeReadingTheText) {
  ScriptedExtension root;
  root.answer(parse(R"({"id":"new 1","version":0,"title":"x"})"));
  const Expected<Json> at_root =
      run(root, "space_document_create", R"({"path":" / ","text":"# Hi","operationId":"op"})");
  ASSERT_TRUE(at_root.has_value()) << error_of(at_root);
  EXPECT_EQ(calls_of(root), R"(createDocument[{"content":"# Hi","operationId":"op"}];)");
  EXPECT_EQ(
      at_root->dump(),
      R"({"id":"new 1","version":0,"title":"x","reference":"space:new%201","path":null,"parentId":null})");

  ScriptedExtension nested;
  nested.answer(parse(kTree)).answer(parse(R"({"id":"n","version":1})"));
  const Expected<Json> in_folder =
      run(nested, "space_document_create", R"({"path":"Projects/ Weekly","text":"t"})");
  ASSERT_TRUE(in_folder.has_value()) << error_of(in_folder);
  ASSERT_EQ(nested.calls.size(), 2u);
  EXPECT_EQ(nested.calls[0].method, "getTreeSnapshot");
  EXPECT_EQ(nested.calls[0].arguments, Json::array());
  const Json& request = nested.calls[1].arguments[0];
  EXPECT_EQ(request["parentId"], "f2");
  EXPECT_EQ(request["baseTreeRevision"], 9);
  EXPECT_EQ(request["operationId"].get<std::string>().size(), 16u);
  EXPECT_EQ(
      in_folder->dump(),
      R"({"id":"n","version":1,"reference":"space:n","path":"Projects/Weekly","parentId":"f2"})");

  struct Case {
    const char* name;
    std::string arguments;
    std::string want;
  };
  const Case failures[] = {
      {"unknown parent, no text", R"({"parentId":"nope"})",
       R"(FOLDER_NOT_FOUND: Parent folder was not found {"parentId":"nope"})"},
      {"unknown path", R"({"path":"Nowhere","text":"t"})",
       R"(FOLDER_NOT_FOUND: Folder not found: Nowhere {"path":"Nowhere"})"},
      {"ambiguous path", R"({"path":"Projects","text":"t"})",
       R"(FOLDER_AMBIGUOUS: Folder path is ambiguous: Projects {"path":"Projects","candidates":["f1","f3"]})"},
      {"known parent, no text", R"({"parentId":"f2"})", "INVALID_INPUT: Invalid tool arguments"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    ScriptedExtension kernel;
    kernel.answer(parse(kTree));
    EXPECT_EQ(error_of(run(kernel, "space_document_create", c.arguments)), c.want);
    EXPECT_EQ(kernel.calls.size(), 1u);
  }
  for (const char* arguments : {R"({"path":"","parentId":"f1","text":"t"})",
                                R"({"path":"a//b","text":"t"})", R"({"path":"/","text":""})"}) {
    ScriptedExtension untouched;
    EXPECT_EQ(error_of(run(untouched, "space_document_create", arguments)),
              "INVALID_INPUT: Invalid tool arguments");
    EXPECT_TRUE(untouched.calls.empty()) << arguments;
  }
  for (const char* answer :
       {"null", R"({"id":1,"version":1})", R"({"id":"x","version":-1})", R"({"id":"x"})"}) {
    ScriptedExtension kernel;
    kernel.answer(parse(answer));
    EXPECT_EQ(error_of(run(kernel, "space_document_create", R"({"text":"t"})")),
              "INVALID_RESPONSE: Invalid review document");
  }
}

TEST(FolderList, PagesThroughTheTree) {
  std::string nodes;
  for (int i = 0; i < 120; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "F%03d", i);
    nodes += std::string(i ? "," : "") + R"({"kind":"folder","id":"id)" + std::to_string(i) +
             R"(","name":")" + name + "\"}";
  }
  const std::string tree = R"({"treeRevision":4,"nodes":[)" + nodes + "]}";
  std::string cursor;
  std::vector<std::size_t> sizes;
  for (int page = 0; page < 3; ++page) {
    ScriptedExtension kernel;
    kernel.answer(parse(tree));
    const std::string arguments = cursor.empty() ? "{}" : R"({"cursor":")" + cursor + "\"}";
    const Expected<Json> result = run(kernel, "space_folder_list", arguments);
    ASSERT_TRUE(result.has_value()) << error_of(result);
    EXPECT_EQ((*result)["treeRevision"], 4);
    sizes.push_back((*result)["items"].size());
    if (page == 0) {
      EXPECT_EQ((*result)["items"][0].dump(), R"({"id":"id0","path":"F000"})");
    }
    cursor = result->value("nextCursor", "");
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
  EXPECT_EQ(cursor, "");

  // A cursor from another tree revision is stale.
  ScriptedExtension first;
  first.answer(parse(tree));
  const std::string taken = (*run(first, "space_folder_list", R"({"limit":1})"))["nextCursor"];
  ScriptedExtension changed;
  changed.answer(parse(R"({"treeRevision":5,"nodes":[)" + nodes + "]}"));
  EXPECT_EQ(error_of(run(changed, "space_folder_list", R"({"cursor":")" + taken + "\"}")),
            "INVALID_CURSOR: Pagination cursor is stale or invalid");
}

TEST(DocumentFind, ReadsLateArgumentsAfterTheDocument) {
  ScriptedExtension kernel;
  kernel.answer(parse(kDocument));
  EXPECT_EQ(error_of(run(kernel, "space_document_find",
                         R"({"docId":"d","version":3,"query":"o","caseSensitive":"no"})")),
            "INVALID_INPUT: Invalid tool arguments");
  EXPECT_EQ(kernel.calls.size(), 1u);

  ScriptedExtension found;
  found.answer(parse(kDocument));
  const Expected<Json> result =
      run(found, "space_document_find",
          R"({"docId":"space:abc%20def","version":3,"query":"O","caseSensitive":false,"limit":1})");
  ASSERT_TRUE(result.has_value()) << error_of(result);
  EXPECT_EQ((*result)["docId"], "abc def");
  EXPECT_EQ(
      (*result)["items"][0].dump(),
      R"({"from":4,"to":5,"text":"o","contextFrom":0,"contextTo":11,"context":"Hello world"})");
  EXPECT_EQ((*result)["reference"], "space:abc%20def");
  const std::string cursor = (*result)["nextCursor"];

  ScriptedExtension next;
  next.answer(parse(kDocument));
  const Expected<Json> second =
      run(next, "space_document_find",
          R"({"docId":"space:abc%20def","version":3,"query":"O","caseSensitive":false,"cursor":")" +
              cursor + "\"}");
  ASSERT_TRUE(second.has_value()) << error_of(second);
  EXPECT_EQ((*second)["items"].size(), 1u);
  EXPECT_EQ((*second)["items"][0]["from"], 7);
  EXPECT_FALSE(second->contains("nextCursor"));

  // The fingerprint holds caseSensitive as given: omitting it makes the cursor foreign.
  ScriptedExtension omitted;
  omitted.answer(parse(kDocument));
  EXPECT_EQ(error_of(run(omitted, "space_document_find",
                         R"({"docId":"space:abc%20def","version":3,"query":"O","cursor":")" +
                             cursor + "\"}")),
            "INVALID_CURSOR: Invalid cursor");
  ScriptedExtension beyond;
  beyond.answer(parse(kDocument));
  const std::string far = make_cursor(fingerprint(parse(R"(["d",3,"o",null])")), 12);
  EXPECT_EQ(error_of(run(beyond, "space_document_find",
                         R"({"docId":"d","version":3,"query":"o","cursor":")" + far + "\"}")),
            "INVALID_CURSOR: Invalid cursor");
  ScriptedExtension stale;
  stale.answer(parse(kDocument));
  EXPECT_EQ(error_of(run(stale, "space_document_find", R"({"docId":"d","version":2,"query":"o"})")),
            R"(VERSION_CONFLICT: Document changed; read it again {"currentVersion":3})");
}

const char* kCommented =
    R"({"id":"abc","title":"T","content":"","version":5,"suggestions":[],"comments":[)"
    R"({"id":"c1","status":"pending"},{"id":"c2","status":"pending","body":"b"},{"id":"c3"},{"id":"c4","status":"all"}]})";

TEST(CommentList, FiltersCountsAndPages) {
  struct Case {
    const char* name;
    std::string arguments;
    std::string ids;
    int total, pending;
  };
  const Case cases[] = {
      {"all", R"({"docId":"abc"})", "c1,c2,c3,c4", 4, 2},
      {"by ids", R"({"docId":"abc","commentIds":["c2","c9"]})", "c2", 1, 1},
      {"status unknown", R"({"docId":"abc","status":"unknown"})", "c3", 1, 0},
      {"all is just a word", R"({"docId":"abc","status":"all"})", "c4", 1, 0},
      {"page", R"({"docId":"abc","limit":3})", "c1,c2,c3", 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedExtension kernel;
    kernel.answer(parse(kCommented));
    const Expected<Json> result = run(kernel, "space_comment_list", c.arguments);
    ASSERT_TRUE(result.has_value()) << error_of(result);
    std::string ids;
    for (const Json& item : (*result)["items"])
      ids += (ids.empty() ? "" : ",") + item["id"].get<std::string>();
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ((*result)["total"], c.total);
    EXPECT_EQ((*result)["pending"], c.pending);
  }
  ScriptedExtension kernel;
  kernel.answer(parse(kCommented));
  const Expected<Json> first = run(kernel, "space_comment_list", R"({"docId":"abc","limit":2})");
  ASSERT_TRUE(first.has_value());
  std::vector<std::string> keys;
  for (const auto& item : first->items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"docId", "version", "total", "pending", "items",
                                            "nextCursor", "reference"}));
  // The fingerprint holds docId as given: the same document by reference is another query.
  ScriptedExtension again;
  again.answer(parse(kCommented));
  EXPECT_EQ(error_of(run(again, "space_comment_list",
                         R"({"docId":"space:abc","cursor":")" +
                             (*first)["nextCursor"].get<std::string>() + "\"}")),
            "INVALID_CURSOR: Pagination cursor is stale or invalid");
  ScriptedExtension late;
  late.answer(parse(kCommented));
  EXPECT_EQ(error_of(run(late, "space_comment_list", R"({"docId":"abc","commentIds":["c1",2]})")),
            "INVALID_INPUT: Invalid tool arguments");
  EXPECT_EQ(late.calls.size(), 1u);
}

TEST(Suggest, BuildsTheRequestInOrder) {
  ScriptedExtension kernel;
  kernel.answer(parse(R"({"suggestionId":11,"status":"pending"})"));
  const Expected<Json> result = run(
      kernel, "space_suggest",
      R"({"replacement":"b","expected":"a","to":2,"from":1,"baseVersion":3,"docId":"space:a%20b","author":"codex","explanation":"why","commentId":"","operationId":"op"})");
  ASSERT_TRUE(result.has_value()) << error_of(result);
  EXPECT_EQ(
      calls_of(kernel),
      R"(proposeWithComment[{"docId":"a b","baseVersion":3,"from":1,"to":2,"expected":"a","replacement":"b","operationId":"op","author":"codex","explanation":"why","commentId":""}];)");
  EXPECT_EQ(result->dump(), R"({"suggestionId":11,"status":"pending","reference":"space:a%20b"})");

  ScriptedExtension plain;
  plain.answer(parse("{}"));
  ASSERT_TRUE(run(
      plain, "space_suggest",
      R"({"docId":"d","baseVersion":0,"from":0,"to":0,"expected":"","replacement":"","explanation":""})"));
  EXPECT_EQ(plain.calls[0].method, "propose");
  const Json& request = plain.calls[0].arguments[0];
  EXPECT_FALSE(request.contains("explanation"));
  EXPECT_FALSE(request.contains("commentId"));
  EXPECT_EQ(request["operationId"].get<std::string>().size(), 16u);

  ScriptedExtension refused;
  refused.fail("VERSION_CONFLICT", "Base version is stale");
  EXPECT_EQ(error_of(run(
                refused, "space_suggest",
                R"({"docId":"d","baseVersion":0,"from":0,"to":0,"expected":"","replacement":""})")),
            "VERSION_CONFLICT: Base version is stale");
  ScriptedExtension untouched;
  EXPECT_EQ(error_of(run(untouched, "space_suggest",
                         R"({"docId":"d","from":0,"to":0,"expected":"","replacement":""})")),
            "INVALID_INPUT: Invalid tool arguments");
  EXPECT_TRUE(untouched.calls.empty());
}

TEST(SuggestBatch, BuildsItemsAndChecksThem) {
  ScriptedExtension kernel;
  kernel.answer(parse(R"({"accepted":3})"));
  const Expected<Json> result = run(
      kernel, "space_suggest_batch",
      R"({"docId":"d","baseVersion":4,"commentId":"","suggestions":[)"
      R"({"from":0,"to":1,"expected":"a","replacement":"b","author":"","explanation":"e"},)"
      R"({"to":2,"from":1,"replacement":"","expected":"c","author":"glm","operationId":"mine"},)"
      R"({"from":3,"to":3,"expected":"","replacement":"x"}]})");
  ASSERT_TRUE(result.has_value()) << error_of(result);
  EXPECT_EQ(kernel.calls[0].method, "proposeBatchWithComment");
  const Json& request = kernel.calls[0].arguments[0];
  EXPECT_FALSE(request.contains("commentId"));
  const Json& items = request["suggestions"];
  const std::string generated = items[0]["operationId"];
  EXPECT_EQ(items[0].dump(),
            R"({"operationId":")" + generated +
                R"(","from":0,"to":1,"expected":"a","replacement":"b","explanation":"e"})");
  EXPECT_EQ(
      items[1].dump(),
      R"({"operationId":"mine","from":1,"to":2,"expected":"c","replacement":"","author":"glm"})");
  EXPECT_NE(items[2]["operationId"], generated);
  EXPECT_EQ(result->dump(), R"({"accepted":3,"reference":"space:d"})");

  struct Case {
    const char* name;
    std::string item;
    std::string want;
  };
  const std::string long_text(100001, 'x');
  const Case failures[] = {
      {"extra member", R"({"from":0,"to":0,"expected":"","replacement":"","note":"n"})",
       "Invalid tool arguments"},
      {"not an object", "[]", "Invalid tool arguments"},
      {"missing to", R"({"from":0,"expected":"","replacement":""})", "Invalid tool arguments"},
      {"bad author", R"({"from":0,"to":0,"expected":"","replacement":"","author":"bob"})",
       "Invalid tool arguments"},
      {"long expected", R"({"from":0,"to":0,"expected":")" + long_text + R"(","replacement":""})",
       "Input validation error: Invalid arguments for tool space_suggest_batch: suggestions: "
       "expected text of at most 100000 characters"},
      {"long replacement",
       R"({"from":0,"to":0,"expected":"","replacement":")" + long_text + R"("})",
       "Input validation error: Invalid arguments for tool space_suggest_batch: suggestions: "
       "expected text of at most 100000 characters"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    ScriptedExtension untouched;
    const Expected<Json> failed =
        run(untouched, "space_suggest_batch",
            R"({"docId":"d","baseVersion":1,"suggestions":[)" + c.item + "]}");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, c.want);
    EXPECT_TRUE(untouched.calls.empty());
  }
}

TEST(SuggestionList, FiltersBySuggestionId) {
  const std::string answer =
      R"({"id":"a b","suggestions":[{"id":7,"s":1},{"id":"7","s":2},{"id":"8"},"x"],"extra":1})";
  struct Case {
    const char* name;
    std::string arguments;
    std::string want;
  };
  const Case cases[] = {
      {"absent", R"({"docId":"space:a%20b"})",
       R"({"id":"a b","suggestions":[{"id":7,"s":1},{"id":"7","s":2},{"id":"8"},"x"],"extra":1,"reference":"space:a%20b"})"},
      {"number", R"({"docId":"d","suggestionId":7})",
       R"({"id":"a b","suggestions":[{"id":7,"s":1},{"id":"7","s":2}],"extra":1,"reference":"space:a%20b"})"},
      {"string", R"({"docId":"d","suggestionId":"8"})",
       R"({"id":"a b","suggestions":[{"id":"8"}],"extra":1,"reference":"space:a%20b"})"},
      {"none kept", R"({"docId":"d","suggestionId":9})",
       "SUGGESTION_NOT_FOUND: Suggestion not found"},
      {"wrong type", R"({"docId":"d","suggestionId":true})",
       "INVALID_INPUT: Invalid tool arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedExtension kernel;
    kernel.answer(parse(answer));
    const Expected<Json> result = run(kernel, "space_suggestion_list", c.arguments);
    EXPECT_EQ(result ? result->dump() : error_of(result), c.want);
    EXPECT_EQ(kernel.calls.size(), 1u);
  }
  ScriptedExtension sent;
  sent.answer(parse(R"({"id":"a b","suggestions":[]})"));
  ASSERT_TRUE(run(sent, "space_suggestion_list", R"({"docId":"space:a%20b","status":"pending"})"));
  EXPECT_EQ(calls_of(sent), R"(listSuggestions["a b","pending"];)");
  ScriptedExtension empty;
  empty.answer(parse(R"({"id":"a","suggestions":[]})"));
  EXPECT_EQ(error_of(run(empty, "space_suggestion_list", R"({"docId":"a","suggestionId":null})")),
            "SUGGESTION_NOT_FOUND: Suggestion not found");
  for (const char* bad :
       {"null", "[]", R"({"suggestions":[]})", R"({"id":"a","suggestions":{}})"}) {
    ScriptedExtension kernel;
    kernel.answer(parse(bad));
    const std::string want = std::string(bad) == "null"
                                 ? "DOCUMENT_NOT_FOUND: Document not found"
                                 : "INVALID_RESPONSE: Invalid suggestion list";
    EXPECT_EQ(error_of(run(kernel, "space_suggestion_list", R"({"docId":"a"})")), want) << bad;
  }
}

// The batch items are checked while they are mapped, by rules of their own: the text bound
// and the members allowed are the item schema's in the catalog.
TEST(SuggestBatch, ItemsFollowTheItemSchema) {
  Json item_schema;
  for (const Json& tool : contract_catalog()->tools) {
    if (tool["name"] == "space_suggest_batch") {
      item_schema = tool["inputSchema"]["properties"]["suggestions"]["items"];
    }
  }
  ASSERT_TRUE(item_schema.is_object());
  const Json& properties = item_schema["properties"];

  // Integers as the parser types them: unsigned.
  const auto outcome = [](const Json& item) {
    ScriptedExtension kernel;
    kernel.answer(Json::object());
    const Json arguments = {
        {"docId", "d"}, {"baseVersion", 1u}, {"suggestions", Json::array({item})}};
    const auto result = call_catalog_tool(kernel, "space_suggest_batch", &arguments);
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
    EXPECT_EQ(outcome(item), "ok");
    item[text] = std::string(bound + 1, 'x');
    EXPECT_EQ(outcome(item), too_long);
  }

  // Every member the schema lists is taken, every author its enum names; a member it does not
  // list refuses the item.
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
  EXPECT_EQ(outcome(full), "ok");
  for (const Json& author : properties["author"]["enum"]) {
    SCOPED_TRACE(author.dump());
    Json item = full;
    item["author"] = author;
    EXPECT_EQ(outcome(item), "ok");
  }
  full["note"] = "n";
  EXPECT_EQ(outcome(full), "Invalid tool arguments");
}

// The item rules are read from the schema the tool is served with, so that they are written
// there alone: another item schema, other rules.
TEST(SuggestBatch, ItemRulesComeFromTheServedSchema) {
  const auto built = build_catalog(
      R"({"capabilities":{},"instructions":"","tools":[{"name":"space_suggest_batch","inputSchema":)"
      R"({"type":"object","properties":{"suggestions":{"type":"array","items":{"type":"object",)"
      R"("properties":{"from":{"type":"integer"},"to":{"type":"integer"},)"
      R"("expected":{"type":"string","maxLength":3},"replacement":{"type":"string","maxLength":4},)"
      R"("author":{"type":"string","enum":["x"]}}}}}}}]})");
  ASSERT_TRUE(built.has_value()) << built.error();
  const Tool* tool = find_tool(*built, "space_suggest_batch");
  ASSERT_NE(tool, nullptr);
  struct Case {
    const char* item;
    std::string want;
  };
  const std::string kFormatted =
      "Input validation error: Invalid arguments for tool space_suggest_batch: suggestions: ";
  const Case kCases[] = {
      {R"({"from":0,"to":0,"expected":"abc","replacement":"abcd","author":"x"})", "ok"},
      {R"({"from":0,"to":0,"expected":"abcd","replacement":""})",
       kFormatted + "expected text of at most 3 characters"},
      {R"({"from":0,"to":0,"expected":"","replacement":"abcde"})",
       kFormatted + "expected text of at most 4 characters"},
      {R"({"from":0,"to":0,"expected":"","replacement":"","author":"agent"})",
       "Invalid tool arguments"},
      {R"({"from":0,"to":0,"expected":"","replacement":"","explanation":"e"})",
       "Invalid tool arguments"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.item);
    ScriptedExtension kernel;
    kernel.answer(Json::object());
    const Json arguments =
        parse(std::string(R"({"docId":"d","baseVersion":1,"suggestions":[)") + c.item + "]}");
    const auto result = call_tool(kernel, *tool, &arguments);
    EXPECT_EQ(result ? std::string("ok") : result.error().message, c.want);
  }
}

}  // namespace
}  // namespace quorvel::mcp
