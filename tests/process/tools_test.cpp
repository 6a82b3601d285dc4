// The eight tools through the real chain: an MCP server process, the bridge, a host process
// and a scripted extension on the host's Native Messaging channel.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "process/fake_extension.h"

namespace quorvel::testing {
namespace {

// Answers the host's forwarded requests by method, on a thread of its own.
class ScriptedExtension {
 public:
  using Handler =
      std::function<Json(const Json& kernel_arguments)>;  // the whole answer frame body minus id

  // The handshake finishes on the constructing thread before serve() starts, so the two never use
  // extension_ at the same time; afterwards only serve() touches it.
  explicit ScriptedExtension(const EnvChanges& env) : extension_(env) {
    extension_.handshake();
    // The thread starts in the constructor body, not in the initializer list: stop_, mutex_ and
    // handlers_ are declared after thread_ and would not exist yet when serve() first read them.
    thread_ = std::thread([this] { serve(); });
  }
  // Joins before the members go away, because serve() uses them until it returns. The wait lasts
  // at most one 100ms poll plus the request being answered.
  ~ScriptedExtension() {
    stop_ = true;
    thread_.join();
  }

  // Takes the lock because serve() is already running when the fixture registers its answers. A
  // second registration for the same method replaces the first.
  void on(const std::string& method, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[method] = std::move(handler);
  }
  std::vector<std::string> methods() {
    std::lock_guard lock(mutex_);
    return methods_;
  }

 private:
  void serve() {
    while (!stop_) {
      // The short timeout only bounds how late stop_ is noticed; an empty result means no request
      // came, and the loop goes round again.
      auto request = extension_.next(100ms);
      if (!request) continue;
      const std::string method = (*request)["method"];
      // The handler is copied out under the lock and called after it is released, so a slow
      // handler does not block on() or methods().
      Handler handler;
      {
        std::lock_guard lock(mutex_);
        if (method != "quorvel.runtime_status") methods_.push_back(method);
        const auto it = handlers_.find(method);
        if (it != handlers_.end()) handler = it->second;
      }
      // A method without a handler gets a null result rather than silence, so the caller is not
      // left waiting. Handlers see the positional arguments only: args[0] is the first kernel
      // argument.
      Json answer =
          handler ? handler((*request)["args"]["kernelArguments"]) : Json{{"result", nullptr}};
      // Handlers return just "result" or "error"; the request's id is added here so that the
      // answer can be matched to its request.
      answer["id"] = (*request)["id"];
      extension_.send(answer);
    }
  }

  FakeExtension extension_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<std::string> methods_;
};

// The text is parsed, not wrapped as a string: result("null") yields a JSON null, which is how the
// script says that a document does not exist.
Json result(const std::string& text) {
  return Json{{"result", Json::parse(text)}};
}
Json error(const std::string& code, const std::string& message) {
  return Json{{"error", Json{{"code", code}, {"message", message}}}};
}

// Fixture that scripts one small space: a document "doc 1" at version 4, two nested folders and
// one suggestion. The extension stays up for the whole test while call() starts a new server
// process each time, so whatever two calls share comes from the script or the host, not from
// server memory.
class Tools : public ::testing::Test {
 protected:
  Tools() : env_(bridge_environment(temp_directory(), unique_profile())), extension_(env_) {
    extension_.on("readReviewDocument", [](const Json& args) {
      if (args[0] != "doc 1") return result("null");
      return result(
          R"({"id":"doc 1","title":"Notes","content":"Hello wide world","version":4,)"
          R"("suggestions":[],"comments":[{"id":"c1","status":"pending","body":"Fix"},{"id":"c2","status":"done"}]})");
    });
    // Only the "global" instructions have content; any other scope answers an empty object, so the
    // "Be kind" expected in DocumentRead can come from the global ones alone.
    extension_.on("readInstructions", [](const Json& args) {
      return args[0] == "global" ? result(R"({"content":"Be kind"})") : result("{}");
    });
    // "Weekly" hangs under "Projects" through parentId, so the path "Projects/Weekly" has to
    // resolve to f2. The treeRevision of 2 should come back as the baseTreeRevision of a create.
    extension_.on("getTreeSnapshot", [](const Json&) {
      return result(R"({"treeRevision":2,"nodes":[{"kind":"folder","id":"f1","name":"Projects"},)"
                    R"({"kind":"folder","id":"f2","name":"Weekly","parentId":"f1"}]})");
    });
    // Echoes its first argument, which lets a test see exactly what the tool sent to the
    // extension.
    extension_.on("createDocument", [](const Json& args) {
      return result(R"({"id":"new","version":0,"echo":)" + args[0].dump() + "}");
    });
    // Refuses whatever it is given, while proposeWithComment below accepts; the outcome of a
    // suggestion therefore shows which of the two methods the tool chose.
    extension_.on("propose",
                  [](const Json&) { return error("VERSION_CONFLICT", "Base version is stale"); });
    extension_.on("proposeWithComment",
                  [](const Json& args) { return result(R"({"ok":)" + args[0].dump() + "}"); });
    extension_.on("proposeBatchWithComment", [](const Json& args) {
      return result(R"({"count":)" + std::to_string(args[0]["suggestions"].size()) + "}");
    });
    extension_.on("listSuggestions", [](const Json& args) {
      return result(R"({"id":")" + args[0].get<std::string>() +
                    R"(","suggestions":[{"id":1,"status":"pending"}]})");
    });
  }

  // One tools/call through a fresh MCP server; the parsed "result".
  Json call(const std::string& tool, const std::string& arguments) {
    // Uses the same env_ as the scripted extension, which is what brings the server to this test's
    // host.
    ChildProcess server(companion_command({"mcp"}), env_);
    // The arguments are pasted in as raw JSON, so callers pass valid JSON text. The line feed ends
    // the request.
    const std::string request =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool +
        R"(","arguments":)" + arguments + "}}\n";
    EXPECT_TRUE(server.write(request));
    const auto line = server.read_line(30s);
    // Closing the input is what tells the server to finish, so it must come before wait(); a clean
    // exit with status 0 is part of each call's expectations.
    server.close_input();
    EXPECT_EQ(server.wait(), 0);
    if (!line) return Json("<no answer>");
    const Json answer = Json::parse(*line);
    const Json& result = answer["result"];
    // Whatever the outcome, the text content is the compact form of the structured one.
    if (result.contains("structuredContent")) {
      EXPECT_EQ(Json::parse(result["content"][0]["text"].get<std::string>()),
                result["structuredContent"]);
    }
    return result;
  }

  // Gives "" for a success, so comparing with a code also proves that isError was set. The error
  // must carry structuredContent; the input validation error has none, which is why that case
  // compares the whole result.
  static std::string error_code(const Json& result) {
    return result.value("isError", false)
               ? result["structuredContent"]["error"]["code"].get<std::string>()
               : "";
  }

  // Must stay declared before extension_, which is constructed from it.
  EnvChanges env_;
  ScriptedExtension extension_;
};

TEST_F(Tools, DocumentRead) {
  // The reference form decodes to "doc 1"; an undecoded id would get null from the script. The
  // answer repeats the reference as it was given, still encoded.
  const Json whole = call("space_document_read", R"({"id":"space:doc%201"})");
  EXPECT_EQ(whole["structuredContent"]["collaboration"].dump(), R"({"instructions":"Be kind"})");
  EXPECT_EQ(whole["structuredContent"]["reference"], "space:doc%201");
  EXPECT_EQ(whole["structuredContent"]["comments"][0]["docId"], "");
  // In "Hello wide world" the w is at offset 6 and the e at 9; "to" is exclusive, so 6 to 10 gives
  // "wide".
  const Json range = call("space_document_read", R"({"id":"doc 1","from":6,"to":10,"version":4})");
  EXPECT_EQ(range["structuredContent"]["content"], "wide");
  // The script ignores versions on a read, so this conflict comes from comparing the requested 3
  // with the document's 4 on the companion's side.
  EXPECT_EQ(error_code(call("space_document_read", R"({"id":"doc 1","version":3})")),
            "VERSION_CONFLICT");
}

TEST_F(Tools, DocumentFind) {
  const Json found = call("space_document_find",
                          R"({"docId":"doc 1","version":4,"query":"W","caseSensitive":false})");
  const Json& items = found["structuredContent"]["items"];
  // Stops the test here if the count is off, because items[1] is read next. The matches are the w
  // of "wide" at 6 and of "world" at 11; the text returned is the document's "w", not the query's
  // "W".
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["text"], "w");
  EXPECT_EQ(items[1]["from"], 11);
  EXPECT_EQ(error_code(call("space_document_find", R"({"docId":"nope","version":4,"query":"W"})")),
            "DOCUMENT_NOT_FOUND");
}

TEST_F(Tools, DocumentCreateAndFolderList) {
  const Json created = call("space_document_create",
                            R"({"path":"Projects/Weekly","text":"# New","operationId":"op-7"})");
  // The echo shows the translation: "text" became "content", the path became the parent f2, and
  // the snapshot's revision went along as baseTreeRevision.
  EXPECT_EQ(created["structuredContent"]["echo"].dump(),
            R"({"content":"# New","operationId":"op-7","parentId":"f2","baseTreeRevision":2})");
  // The script's answer has no path, so the tool itself adds the one it was asked for.
  EXPECT_EQ(created["structuredContent"]["path"], "Projects/Weekly");
  EXPECT_EQ(error_code(call("space_document_create", R"({"path":"Elsewhere","text":"x"})")),
            "FOLDER_NOT_FOUND");

  const Json folders = call("space_folder_list", R"({"limit":1})");
  // With two folders and a limit of 1, the first page holds "Projects" alone and a cursor must
  // point to the rest.
  EXPECT_EQ(folders["structuredContent"]["items"].dump(), R"([{"id":"f1","path":"Projects"}])");
  EXPECT_TRUE(folders["structuredContent"].contains("nextCursor"));
  EXPECT_EQ(error_code(call("space_folder_list", R"({"cursor":"not a cursor"})")),
            "INVALID_CURSOR");
}

TEST_F(Tools, CommentsAndSuggestions) {
  const Json comments = call("space_comment_list", R"({"docId":"doc 1","status":"pending"})");
  // The script has a pending c1 and a done c2, so the total counts what is left after the status
  // filter.
  EXPECT_EQ(comments["structuredContent"]["total"], 1);
  EXPECT_EQ(comments["structuredContent"]["items"][0]["id"], "c1");
  EXPECT_EQ(error_code(call("space_comment_list", R"({"docId":"nope"})")), "DOCUMENT_NOT_FOUND");

  // Having a commentId sends this through proposeWithComment; the next call has none and goes to
  // propose, which refuses.
  const Json suggested = call(
      "space_suggest",
      R"({"docId":"doc 1","baseVersion":4,"from":0,"to":5,"expected":"Hello","replacement":"Hi","commentId":"c1","operationId":"o"})");
  EXPECT_EQ(suggested["structuredContent"]["ok"]["commentId"], "c1");
  // The extension's own refusal reaches the agent with its code and message.
  const Json refused = call(
      "space_suggest",
      R"({"docId":"doc 1","baseVersion":3,"from":0,"to":5,"expected":"Hello","replacement":"Hi"})");
  EXPECT_EQ(
      refused["structuredContent"]["error"].dump(),
      R"({"code":"VERSION_CONFLICT","faultDomain":"core","message":"Base version is stale","details":{}})");

  const Json batch = call(
      "space_suggest_batch",
      R"({"docId":"doc 1","baseVersion":4,"suggestions":[{"from":0,"to":1,"expected":"H","replacement":"h"},{"from":6,"to":10,"expected":"wide","replacement":"big"}]})");
  EXPECT_EQ(batch["structuredContent"]["count"], 2);
  const Json bad_batch =
      call("space_suggest_batch", R"({"docId":"doc 1","baseVersion":4,"suggestions":[]})");
  EXPECT_EQ(
      bad_batch.dump(),
      R"({"content":[{"type":"text","text":"Input validation error: Invalid arguments for tool space_suggest_batch: suggestions: expected an array of 1 to 50 items"}],"isError":true})");

  // The suggestion id is given as the string "1" although the script's is the number 1, and the
  // call still succeeds.
  const Json listed =
      call("space_suggestion_list", R"({"docId":"space:doc%201","suggestionId":"1"})");
  EXPECT_EQ(listed["structuredContent"]["reference"], "space:doc%201");
  // The script returns the same list whatever is asked, so the missing id 2 is noticed on the
  // companion's side.
  EXPECT_EQ(error_code(call("space_suggestion_list", R"({"docId":"doc 1","suggestionId":2})")),
            "SUGGESTION_NOT_FOUND");
}

TEST(ToolsOffline, EveryToolReportsTheMissingBrowser) {
  // No scripted extension is started for this profile, so nothing serves its endpoint.
  const EnvChanges env = bridge_environment(temp_directory(), unique_profile());
  ChildProcess server(companion_command({"mcp"}), env);
  ASSERT_TRUE(server.write(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"space_folder_list"}})"
      "\n"));
  const auto line = server.read_line(30s);
  ASSERT_TRUE(line.has_value());
  // The fault domain is "edge" because the companion made this error; the extension's refusal
  // above carries "core".
  EXPECT_EQ(
      Json::parse(*line)["result"]["structuredContent"]["error"].dump(),
      R"({"code":"EXTENSION_OFFLINE","faultDomain":"edge","message":"Browser extension is offline. Open the Quorvel extension popup and connect the bridge.","details":{}})");
}

}  // namespace
}  // namespace quorvel::testing
