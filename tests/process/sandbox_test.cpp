// The sandbox (QUORVEL_TEST_SANDBOX) as a user and an agent meet it: it starts the real host
// as a browser would and serves a folder; real MCP server processes talk to it over the
// bridge; its standard input takes the user's decisions. Linux only: the sandbox is a Linux
// tool.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "process/fake_extension.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Gives an empty string when the variable is unset, which the tests take as a sign to skip. The
// null check is needed because building a std::string from a null pointer is undefined.
std::string sandbox_binary() {
  const char* path = std::getenv("QUORVEL_TEST_SANDBOX");
  return path != nullptr ? path : "";
}

// The parent folders are made first, since opening a file for writing does not create them. The
// stream is a temporary, so the file is flushed and closed by the end of the statement, before a
// sandbox could start to read it. Binary mode keeps the bytes as given, including the deliberately
// invalid ones.
void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// "a😀b" style content: the emoji makes UTF-16 offsets differ from bytes and code points.
constexpr char kPlan[] = "# Plan 😀\n\nShip it in two weeks.\nThen rest a while.\n";

// A small space: a document at the top, two nested folders, instructions, one seed comment,
// and two files that cannot be loaded.
std::string make_space() {
  // Nothing here records which file plays which part, but the tests below rely on exact names,
  // texts and counts. For instance, another folder would change the "2 folders" that the status
  // test expects, and another seed comment would change the comment ids c1 and c2.
  const fs::path root = temp_directory();
  write_file(root / "Notes.md", "Hello wide world\n");
  write_file(root / "Projects/Plan.md", kPlan);
  write_file(root / "Projects/Weekly/Status.md", "# Status\n\nAll green.\n");
  write_file(root / "Projects/readme.txt", "not a document");
  write_file(root / ".quorvel/instructions.md", "Be kind\n");
  write_file(root / "Projects/.quorvel/Plan.instructions.md", "Be brief\n");
  write_file(root / "Projects/.quorvel/Plan.comments.json",
             R"([{"quote":"two weeks","body":"Too long?"}])");
  write_file(root / "Projects/.quorvel/Nobody.comments.json", "[]");
  // The byte E9 opens a three-byte UTF-8 sequence, but a newline follows it, so the file is not
  // valid UTF-8 and is reported as skipped.
  write_file(root / "Broken.md", "caf\xE9\n");
  // The target comes first and the link second: Gone.md points to nowhere.md, which does not
  // exist. The folder therefore lists a document that cannot be opened.
  fs::create_symlink(root / "nowhere.md", root / "Gone.md");
  return root.string();
}

// Polls for about 10 s (100 rounds of 100 ms), because a host may need a moment to end after its
// sandbox has. The pid must be a positive one, as kill gives zero and negative values a different
// meaning.
bool process_gone(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    // Signal 0 delivers nothing and just checks that the process exists. ESRCH is the one error
    // that proves it is gone; a refusal for lack of permission would mean that it still runs.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    // A zombie waiting for a parent that does not reap (a container's init) is gone too.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The stat line reads like "123 (name) Z 1 ...", and the name may itself hold spaces or
    // parentheses. Searching for the last parenthesis finds the true end of the name, and the
    // state letter stands two characters after it. If the process ended before the file was
    // opened, the text is empty, nothing is found here and the next round's kill settles it.
    const auto paren = text.rfind(')');
    if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z')
      return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// A running sandbox, ready once it has printed its listing and help line.
class Sandbox {
 public:
  // HOME is replaced so that the bridge endpoint lies in a directory of the test's own, and the
  // other two variables are taken out so that settings of the machine running the tests cannot
  // leak in. The constructor does not wait: call ready() before using references or the console.
  Sandbox(const std::string& folder, const std::string& home, const std::string& profile,
          const std::vector<std::string>& options = {})
      : process_(arguments(folder, profile, options), {{"HOME", home},
                                                       {"USERPROFILE", std::nullopt},
                                                       {"QUORVEL_BROWSER_PROFILE", std::nullopt}}) {
  }

  // Reads the listing: path -> reference. False when the sandbox did not get ready.
  bool ready() {
    // The 20 s hold for a single line, not for the whole listing. Reading stops at the help line,
    // which leaves standard output at the point where the answers to console commands begin.
    while (const auto line = process_.read_line(20s)) {
      if (line->starts_with("Commands:")) return true;
      if (!line->starts_with("  space:")) continue;
      const std::string entry = line->substr(2);
      // For "  space:k1  Notes.md  (version 1)", entry drops the two leading blanks, the gap is at
      // 8 and the path starts at 10. The version note is found at 18, so the path is 18 - 8 - 2 =
      // 8 characters long: "Notes.md". Searching for the note from the end keeps a path whole even
      // if it holds similar text.
      const auto gap = entry.find("  ");
      references_[entry.substr(gap + 2, entry.rfind("  (version") - gap - 2)] =
          entry.substr(0, gap);
    }
    return false;
  }

  // Throws std::out_of_range for a path that the listing did not show. Tests use this to prove
  // that a document was loaded, and it works only after ready() has filled the map.
  std::string reference(const std::string& path) { return references_.at(path); }

  // One console command; the first `lines` lines of its answer.
  std::string command(const std::string& line, int lines = 1) {
    // Failures come back as marker texts, so a comparison in a test fails with a readable message.
    // Lines of the answer beyond the requested number stay unread and would be taken for the start
    // of the next command's answer, so ask for the full count if another command follows.
    if (!process_.write(line + "\n")) return "<closed>";
    std::string answer;
    for (int i = 0; i < lines; ++i)
      answer += (i > 0 ? "\n" : "") + process_.read_line(10s).value_or("<no answer>");
    return answer;
  }

  // The host started last.
  pid_t host_pid() {
    const std::string log = process_.error_text();
    // The log grows with each restart, so the last "(pid " belongs to the newest host: after "(pid
    // 41)" and "(pid 57)" the result is 57. The 5 skips the marker itself, and stoi stops at the
    // closing parenthesis. Without a marker the result is -1, which callers must not pass to kill.
    const auto at = log.rfind("(pid ");
    return at == std::string::npos ? -1 : std::stoi(log.substr(at + 5));
  }

  // How often the log holds `text` so far.
  int count_logged(const std::string& text) {
    const std::string log = process_.error_text();
    int found = 0;
    // Counts from the start of the log, not from the previous call, so a caller that waits for
    // something to happen again has to ask for a higher total.
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
    return found;
  }
  // Waits (20 s at most) until the log holds `text` `times` times.
  bool logged(const std::string& text, int times = 1) {
    for (int i = 0; i < 200 && count_logged(text) < times; ++i) std::this_thread::sleep_for(100ms);
    // Counts once more after the loop, so that text which arrived during the last pause is still
    // seen.
    return count_logged(text) >= times;
  }

  ChildProcess& process() { return process_; }

 private:
  // Static because it runs while process_ is still being built, when no member may be used yet.
  // The extra options go before the folder, which stays the last argument.
  static std::vector<std::string> arguments(const std::string& folder, const std::string& profile,
                                            const std::vector<std::string>& options) {
    // With no arguments given, the last word of the companion command is the program itself. The
    // sandbox takes that path and starts the program as its host.
    std::vector<std::string> argv{sandbox_binary(), "--profile", profile, "--companion",
                                  companion_command({}).back()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(folder);
    return argv;
  }

  ChildProcess process_;
  std::map<std::string, std::string> references_;
};

// One MCP server process, as an agent's host keeps it for a session.
class Agent {
 public:
  // The environment must name the same home and profile as the sandbox, since the endpoint's path
  // is made of these two; otherwise the server would look for a different bridge.
  explicit Agent(const EnvChanges& env) : server_(companion_command({"mcp"}), env) {}

  // The tool's value, or {"error": {...}} for a failed call.
  Json call(const std::string& tool, const Json& arguments) {
    // Calls are strictly one after another: one line is written, then one line is read as its
    // answer. The id rises with each call, so no two requests of a session share one.
    const Json request{{"jsonrpc", "2.0"},
                       {"id", ++id_},
                       {"method", "tools/call"},
                       {"params", {{"name", tool}, {"arguments", arguments}}}};
    if (!server_.write(request.dump() + "\n")) return "<closed>";
    const auto line = server_.read_line(30s);
    if (!line) return "<no answer>";
    const Json result = Json::parse(*line)["result"];
    // A result without structured content is handed back whole, so a test that prints the value
    // can show what came instead.
    return result.contains("structuredContent") ? result["structuredContent"] : result;
  }

 private:
  ChildProcess server_;
  int id_ = 0;
};

// Gives each test its own folder, home, profile, sandbox and agent, so ids, versions and tree
// revisions start afresh and can be compared with fixed numbers.
class SandboxSpace : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so the tests can use the two
    // optionals without checking them.
    if (tested_platform() != "linux" || sandbox_binary().empty()) {
      GTEST_SKIP() << "the sandbox is a Linux tool (QUORVEL_TEST_SANDBOX)";
    }
    home_ = temp_directory();
    profile_ = unique_profile();
    sandbox_.emplace(make_space(), home_, profile_);
    // The agent starts only once the sandbox is ready, so its first call does not race the host's
    // start. A failed assertion here also stops the test body, and the error text tells why the
    // sandbox did not come up.
    ASSERT_TRUE(sandbox_->ready()) << sandbox_->process().error_text();
    agent_.emplace(bridge_environment(home_, profile_));
    plan_ = sandbox_->reference("Projects/Plan.md");
  }

  std::string log() { return sandbox_->process().error_text(); }

  // The arguments of a space_suggest on Plan.md at version 1.
  Json suggestion(int from, int to, const std::string& expected, const std::string& replacement) {
    // The offsets are UTF-16 units with an exclusive end, and expected must be the text that
    // stands in that range. Tests build on this with further keys such as commentId and
    // operationId, or replace a value to provoke a refusal.
    return Json{{"docId", plan_}, {"baseVersion", 1},     {"from", from},
                {"to", to},       {"expected", expected}, {"replacement", replacement}};
  }

  std::string home_;
  std::string profile_;
  // Optional because both processes can be started only when SetUp has chosen a home and a
  // profile, and not at all when the test is skipped. The agent is declared later, so it is
  // destroyed before the sandbox it talks to.
  std::optional<Sandbox> sandbox_;
  std::optional<Agent> agent_;
  std::string plan_;
};

// Offsets in kPlan: "# Plan 😀\n\n" is 11 UTF-16 units, so "two weeks" is 22..31 and "rest"
// 38..42.
constexpr int kTwoWeeks = 22;
// The emoji counts as two UTF-16 units. Counted in bytes, "two weeks" would start at 24, and in
// code points at 21, so an offset of the wrong kind misses its text and shows up in the tests.
constexpr int kRest = 38;

TEST_F(SandboxSpace, LoadsTheFolderAndReportsWhatItSkips) {
  // One copy of the log is taken after ready() has returned, so the test relies on the skipped
  // files being reported before the help line is printed.
  const std::string text = log();
  EXPECT_NE(text.find("quorvel-sandbox: skipped Broken.md: not valid UTF-8\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("quorvel-sandbox: skipped Gone.md: cannot open it\n"), std::string::npos)
      << text;
  // The comments file is well formed, but the folder has no document called Nobody for it to
  // belong to. It is reported as ignored, unlike the two documents that could not be loaded.
  EXPECT_NE(text.find("ignored Projects/.quorvel/Nobody.comments.json"), std::string::npos) << text;
  EXPECT_NO_THROW(sandbox_->reference("Notes.md"));
  EXPECT_NO_THROW(sandbox_->reference("Projects/Weekly/Status.md"));
  // A position of 0 means that the answer starts with a document line. Further lines of the
  // listing stay unread, which does no harm because no other command follows in this test.
  EXPECT_EQ(sandbox_->command("docs").find("  space:"), 0u);
}

TEST_F(SandboxSpace, StatusSeesTheWholeChain) {
  const RunResult run = run_companion({"status"}, {.env = bridge_environment(home_, profile_)});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::string endpoint = home_ + "/.quorvel-browser-bridge/" + profile_ + "/bridge.sock";
  // The time of the round trip differs from run to run, so the output is compared up to that
  // number here and after it below.
  EXPECT_TRUE(run.out.starts_with("Bridge profile: " + profile_ + "\nEndpoint: " + endpoint +
                                  " — a host is listening\nExtension: connected — answered in "))
      << run.out;
  // Projects and Projects/Weekly; the .quorvel folders hold notes, not documents.
  EXPECT_TRUE(run.out.ends_with(" ms (tree revision 1, 2 folders)\n")) << run.out;
}

TEST_F(SandboxSpace, ReadsFindsAndLists) {
  const Json folders = agent_->call("space_folder_list", Json::object());
  EXPECT_EQ(folders["treeRevision"], 1);
  ASSERT_EQ(folders["items"].size(), 2u) << folders;
  // The parent folder comes before the folder inside it. The test for creating documents depends
  // on the same order when it takes item 0 for Projects.
  EXPECT_EQ(folders["items"][1]["path"], "Projects/Weekly");

  const Json document = agent_->call("space_document_read", {{"id", plan_}});
  EXPECT_EQ(document["title"], "Plan");
  EXPECT_EQ(document["content"], kPlan);
  EXPECT_EQ(document["version"], 1);
  // The instructions of the whole space come first, then those of the document, joined by one
  // blank line. The newline that ends each file is not carried over.
  EXPECT_EQ(document["collaboration"], Json({{"instructions", "Be kind\n\nBe brief"}}));
  EXPECT_EQ(document["reference"], plan_);
  ASSERT_EQ(document["comments"].size(), 1u) << document;
  const Json& comment = document["comments"][0];
  EXPECT_EQ(comment["quote"], "two weeks");
  // The seed file gives just a quote and no offsets, so the anchor has been worked out by finding
  // "two weeks" in the text: 22 to 22 + 9 = 31.
  EXPECT_EQ(comment["anchor"], Json({{"from", kTwoWeeks}, {"to", kTwoWeeks + 9}}));
  EXPECT_EQ(comment["status"], "pending");

  const Json range =
      agent_->call("space_document_read", {{"id", plan_}, {"from", 7}, {"to", 9}, {"version", 1}});
  // Units 7 and 8 are the two halves of the emoji. Getting the whole character back shows that the
  // offsets are read as UTF-16 units: bytes 7 to 9 would be half of its four bytes.
  EXPECT_EQ(range["content"], "😀");

  const Json found =
      agent_->call("space_document_find",
                   {{"docId", plan_}, {"version", 1}, {"query", "TWO"}, {"caseSensitive", false}});
  ASSERT_EQ(found["items"].size(), 1u) << found;
  EXPECT_EQ(found["items"][0]["from"], kTwoWeeks);

  const Json comments = agent_->call("space_comment_list", {{"docId", plan_}});
  EXPECT_EQ(comments["total"], 1);
  EXPECT_EQ(comments["pending"], 1);

  // Every request is one line of the log, with what was answered.
  EXPECT_NE(log().find("getTreeSnapshot [] -> ok\n"), std::string::npos) << log();
  EXPECT_NE(log().find("readInstructions [\"global\"] -> ok\n"), std::string::npos) << log();
  // The MCP server's runtime status report names it; the console shows who reported.
  EXPECT_EQ(sandbox_->command("agents").find("MCP server "), 0u);
}

TEST_F(SandboxSpace, CreatesDocumentsWhereTheAgentSays) {
  const Json at_root = agent_->call("space_document_create", {{"text", "# Ideas\n\nMore later."}});
  // The call names no title, so this one comes from the heading in the text. Nor does it name a
  // folder, so the document lands at the top and its path is null.
  EXPECT_EQ(at_root["title"], "Ideas");
  EXPECT_EQ(at_root["path"], nullptr);
  const Json read = agent_->call("space_document_read", {{"id", at_root["id"]}});
  EXPECT_EQ(read["content"], "# Ideas\n\nMore later.");

  const Json by_path =
      agent_->call("space_document_create", {{"path", "Projects/Weekly"}, {"text", "Retro"}});
  EXPECT_EQ(by_path["path"], "Projects/Weekly") << by_path;
  const Json folders = agent_->call("space_folder_list", Json::object());
  // The loaded space has tree revision 1, and the two documents created so far make it 3. The
  // creation below makes it 4, and its repetition must leave it there.
  EXPECT_EQ(folders["treeRevision"], 3);  // each new document is a new tree
  // Item 0 of the folder list is Projects, so the parent id must lead to the same kind of place as
  // the path did above. The title Retro is already used in Projects/Weekly, which does not stand
  // in the way of this one.
  const Json by_parent = agent_->call(
      "space_document_create",
      {{"parentId", folders["items"][0]["id"]}, {"text", "Retro"}, {"operationId", "op-c"}});
  EXPECT_EQ(by_parent["path"], "Projects") << by_parent;
  EXPECT_EQ(by_parent["version"], 1);

  // Repeating a write with its operation ID gives the first answer, not a second document.
  const Json again = agent_->call(
      "space_document_create",
      {{"parentId", folders["items"][0]["id"]}, {"text", "Retro"}, {"operationId", "op-c"}});
  EXPECT_EQ(again["id"], by_parent["id"]);
  EXPECT_EQ(agent_->call("space_folder_list", Json::object())["treeRevision"], 4);
}

TEST_F(SandboxSpace, TakesSuggestionsAndListsThem) {
  Json single = suggestion(kTwoWeeks, kTwoWeeks + 9, "two weeks", "ten days");
  // c1 is the seed comment from make_space. Naming it makes this suggestion an answer to the
  // comment, which is what moves the comment's status at the end of the test.
  single["commentId"] = "c1";
  single["operationId"] = "op-1";
  const Json suggested = agent_->call("space_suggest", single);
  EXPECT_EQ(suggested["id"], 1) << suggested;
  EXPECT_EQ(suggested["status"], "pending");
  EXPECT_EQ(suggested["commentId"], "c1");
  // The same write again: the first answer, and still one suggestion.
  EXPECT_EQ(agent_->call("space_suggest", single), suggested);

  const Json batch = agent_->call(
      "space_suggest_batch",
      {{"docId", plan_},
       {"baseVersion", 1},
       {"suggestions",
        {{{"from", 0}, {"to", 6}, {"expected", "# Plan"}, {"replacement", "# Our plan"}},
         {{"from", kRest},
          {"to", kRest + 4},
          {"expected", "rest"},
          {"replacement", "sleep"},
          {"author", "claude"}}}}});
  // The items of a batch are numbered on from the single suggestion: "# Our plan" becomes 2 and
  // "sleep" becomes 3. That is why the list is asked for suggestion 3 below.
  ASSERT_EQ(batch["suggestions"].size(), 2u) << batch;
  EXPECT_EQ(batch["suggestions"][1]["author"], "claude");

  const Json all = agent_->call("space_suggestion_list", {{"docId", plan_}});
  // One single suggestion and two from the batch make 3. The repeated write above would show here
  // as a fourth if it had been stored again.
  EXPECT_EQ(all["suggestions"].size(), 3u) << all;
  const Json one = agent_->call("space_suggestion_list", {{"docId", plan_}, {"suggestionId", 3}});
  EXPECT_EQ(one["suggestions"][0]["replacement"], "sleep") << one;
  EXPECT_EQ(agent_->call("space_suggestion_list",
                         {{"docId", plan_}, {"status", "accepted"}})["suggestions"],
            Json::array());
  // Answered by a suggestion, the comment is processed; the document shows what is pending.
  const Json document = agent_->call("space_document_read", {{"id", plan_}});
  EXPECT_EQ(document["comments"][0]["status"], "processed");
  EXPECT_EQ(document["suggestions"].size(), 3u);
}

TEST_F(SandboxSpace, RefusalsReachTheAgentWithCodeAndDomain) {
  // Sets up the state that several cases need: a pending suggestion on 22..31, a comment c1 that
  // has its answer, and an operation id that is already taken.
  Json first = suggestion(kTwoWeeks, kTwoWeeks + 9, "two weeks", "ten days");
  first["commentId"] = "c1";
  first["operationId"] = "op-1";
  ASSERT_EQ(agent_->call("space_suggest", first)["status"], "pending");

  // Takes the arguments by value, so the caller's object stays as it was and can serve in further
  // cases.
  const auto with = [&](Json args, const std::string& key, const Json& value) {
    args[key] = value;
    return args;
  };
  const auto batch = [&](const Json& items) {
    return Json{{"docId", plan_}, {"baseVersion", 1}, {"suggestions", items}};
  };
  const Json rest = {
      {"from", kRest}, {"to", kRest + 4}, {"expected", "rest"}, {"replacement", "nap"}};
  struct Case {
    std::string name;
    std::string tool;
    Json args;
    std::string code;
  };
  // Each case is a refused call and changes nothing, so the cases do not depend on their order.
  // Some numbers: the text is 52 units long, so 400 lies past its end; 8 falls between the two
  // halves of the emoji at 7..9; 26..31 lies within the pending 22..31; and the two overlapping
  // batch items share the range 38..42.
  const std::vector<Case> cases = {
      {"stale base version", "space_suggest", with(suggestion(0, 1, "#", "="), "baseVersion", 0),
       "VERSION_CONFLICT"},
      {"other text in the range", "space_suggest", suggestion(0, 6, "# Plot", "# Plan"),
       "ANCHOR_STALE"},
      {"range past the end", "space_suggest", suggestion(40, 400, "", "x"), "ANCHOR_STALE"},
      {"range inside a surrogate pair", "space_suggest", suggestion(8, 9, "", "x"), "ANCHOR_STALE"},
      {"reversed range", "space_suggest", suggestion(6, 2, "", "x"), "INVALID_RANGE"},
      {"overlaps a pending one", "space_suggest",
       suggestion(kTwoWeeks + 4, kTwoWeeks + 9, "weeks", "days"), "OVERLAPPING_SUGGESTION"},
      {"batch items overlap", "space_suggest_batch",
       batch({rest, with(rest, "replacement", "nope")}), "OVERLAPPING_SUGGESTION"},
      {"batch with one stale item", "space_suggest_batch",
       batch({rest, {{"from", 0}, {"to", 6}, {"expected", "# Plot"}, {"replacement", "# Plan"}}}),
       "ANCHOR_STALE"},
      {"operation ID used for other text", "space_suggest", with(first, "replacement", "nine days"),
       "OPERATION_ID_CONFLICT"},
      {"unknown comment", "space_suggest", with(suggestion(0, 1, "#", "="), "commentId", "c9"),
       "COMMENT_NOT_FOUND"},
      {"comment already answered", "space_suggest",
       with(suggestion(0, 1, "#", "="), "commentId", "c1"), "COMMENT_ALREADY_PROCESSED"},
      {"suggestions of a missing document",
       "space_suggestion_list",
       {{"docId", "space:nothing"}},
       "DOCUMENT_NOT_FOUND"},
      {"read of a missing document",
       "space_document_read",
       {{"id", "nothing"}},
       "DOCUMENT_NOT_FOUND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json answer = agent_->call(c.tool, c.args);
    EXPECT_EQ(answer["error"]["code"], c.code) << answer;
    EXPECT_EQ(answer["error"]["faultDomain"], "core") << answer;
  }
  // Nothing of the refused calls was stored: the batch with a stale item is all or nothing.
  EXPECT_EQ(agent_->call("space_suggestion_list", {{"docId", plan_}})["suggestions"].size(), 1u);
  EXPECT_NE(log().find(" -> OPERATION_ID_CONFLICT: "), std::string::npos) << log();

  // A folder tree that moved on: only a racing client sees it, so ask through the bridge.
  ChildProcess probe(
      probe_command(
          {"call", "createDocument",
           R"({"kernelBridgeVersion":1,"kernelArguments":[{"content":"x","operationId":"op-t","baseTreeRevision":0}]})"}),
      bridge_environment(home_, profile_));
  // The request claims tree revision 0 while the space is at 1, since suggestions do not change
  // the tree. If no line comes in time, the text null is parsed instead, so the parser is not
  // given an empty string.
  const Json outcome = Json::parse(probe.read_line(30s).value_or("null"));
  EXPECT_EQ(outcome["error"]["code"], "TREE_CONFLICT") << outcome;
}

TEST_F(SandboxSpace, TheUsersDecisionsChangeWhatTheAgentReads) {
  Json answer = suggestion(kTwoWeeks, kTwoWeeks + 9, "two weeks", "ten days");
  answer["commentId"] = "c1";
  // The order of these three calls fixes the ids 1, 2 and 3, which the console commands below use.
  ASSERT_EQ(agent_->call("space_suggest", answer)["id"], 1);
  ASSERT_EQ(agent_->call("space_suggest", suggestion(0, 6, "# Plan", "# Our plan"))["id"], 2);
  ASSERT_EQ(agent_->call("space_suggest", suggestion(kRest, kRest + 4, "rest", "sleep"))["id"], 3);
  // Three lines are asked for because there are three suggestions. Reading fewer would leave the
  // rest in the pipe, to be mistaken for the answer to the accept command that follows.
  EXPECT_EQ(sandbox_->command("list", 3),
            "#1 pending  Projects/Plan.md  22..31  \"two weeks\" -> \"ten days\"  (by agent, "
            "answers c1)\n"
            "#2 pending  Projects/Plan.md  0..6  \"# Plan\" -> \"# Our plan\"  (by agent)\n"
            "#3 pending  Projects/Plan.md  38..42  \"rest\" -> \"sleep\"  (by agent)");

  EXPECT_EQ(sandbox_->command("accept 1"),
            "Accepted suggestion 1 on Projects/Plan.md (version 1 -> 2).");
  const Json accepted = agent_->call("space_document_read", {{"id", plan_}});
  EXPECT_EQ(accepted["version"], 2);
  EXPECT_EQ(accepted["content"], "# Plan 😀\n\nShip it in ten days.\nThen rest a while.\n");
  // This completes the comment's path: pending when loaded, processed once a suggestion answers
  // it, and resolved when the user accepts that suggestion.
  EXPECT_EQ(accepted["comments"][0]["status"], "resolved");
  EXPECT_EQ(accepted["comments"][0]["resolved"], true);
  // The later suggestion moved with the text: still pending, one unit earlier.
  const Json after_accept = agent_->call("space_suggestion_list", {{"docId", plan_}});
  EXPECT_EQ(after_accept["suggestions"][0]["status"], "accepted");
  // "ten days" has 8 units where "two weeks" had 9, so what follows moves from 38 to 37.
  // Suggestion 2 at 0..6 lies before the change and keeps its place.
  EXPECT_EQ(after_accept["suggestions"][2]["from"], kRest - 1);
  EXPECT_EQ(after_accept["suggestions"][2]["status"], "pending");

  EXPECT_EQ(sandbox_->command("reject 2"), "Rejected suggestion 2 on Projects/Plan.md.");
  EXPECT_EQ(sandbox_->command("accept 2"), "Cannot accept suggestion 2: Suggestion 2 is rejected");
  // The user types over the words of suggestion 3: it no longer applies.
  EXPECT_EQ(sandbox_->command(R"(edit Projects/Plan.md "rest a while" "relax")"),
            "Edited Projects/Plan.md (version 2 -> 3). No longer applicable, now conflicted: #3.");
  const Json decided = agent_->call("space_suggestion_list", {{"docId", plan_}});
  std::vector<std::string> statuses;
  for (const Json& s : decided["suggestions"]) statuses.push_back(s["status"]);
  EXPECT_EQ(statuses, (std::vector<std::string>{"accepted", "rejected", "conflicted"}));
  EXPECT_EQ(agent_->call("space_suggestion_list",
                         {{"docId", plan_}, {"status", "pending"}})["suggestions"],
            Json::array());

  // The seed comment is c1, so the first one added by the user is c2. It is also the sole pending
  // comment then, because c1 was resolved with suggestion 1.
  EXPECT_EQ(sandbox_->command(R"(comment Projects/Plan.md "Ship" "Who ships?")"),
            "Added comment c2 to Projects/Plan.md.");
  const Json comments =
      agent_->call("space_comment_list", {{"docId", plan_}, {"status", "pending"}});
  ASSERT_EQ(comments["items"].size(), 1u) << comments;
  EXPECT_EQ(comments["items"][0]["body"], "Who ships?");
  EXPECT_NE(
      log().find(
          "quorvel-sandbox: user accepted suggestion 1 on Projects/Plan.md (version 1 -> 2)\n"),
      std::string::npos);
}

TEST(SandboxLife, NoProcessOutlivesTheSandbox) {
  if (tested_platform() != "linux" || sandbox_binary().empty()) GTEST_SKIP() << "Linux only";
  struct Case {
    std::string name;
    std::function<void(Sandbox&)> act;
    // Left empty where the sandbox is killed outright: it cannot run code of its own then, so
    // there is no exit status to promise. The other cases expect 0 for an orderly stop and 1 when
    // the host is lost without --reconnect.
    std::optional<int> status;  // of the sandbox, when it can tell
  };
  const std::vector<Case> cases = {
      {"SIGTERM", [](Sandbox& s) { ::kill(s.process().pid(), SIGTERM); }, 0},
      {"SIGINT", [](Sandbox& s) { ::kill(s.process().pid(), SIGINT); }, 0},
      {"quit on the console", [](Sandbox& s) { (void)s.command("quit"); }, 0},
      {"SIGKILL", [](Sandbox& s) { s.process().kill(); }, std::nullopt},
      {"the host dies", [](Sandbox& s) { ::kill(s.host_pid(), SIGKILL); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sandbox with its own home and profile for each case, so a host left over from one case
    // could not block the endpoint of the next.
    Sandbox sandbox(temp_directory(), temp_directory(), unique_profile());
    ASSERT_TRUE(sandbox.ready()) << sandbox.process().error_text();
    const pid_t host = sandbox.host_pid();
    // host_pid() gives -1 when the log names no host, and kill takes -1 as every process it may
    // signal. The check must therefore come before the action and before process_gone.
    ASSERT_GT(host, 0) << sandbox.process().error_text();
    c.act(sandbox);
    const auto status = sandbox.process().wait(15s);
    ASSERT_TRUE(status.has_value()) << sandbox.process().error_text();
    if (c.status) {
      EXPECT_EQ(*status, *c.status) << sandbox.process().error_text();
    }
    // The point of the test. It matters most after SIGKILL, where the sandbox gets no chance to
    // stop its host and the host has to end all the same.
    EXPECT_TRUE(process_gone(host)) << "host " << host << " outlived the sandbox";
  }
}

// As a browser whose extension reconnects: a host that dies is started again, and the space,
// with what the agents and the user did to it, lives on.
TEST(SandboxLife, ReconnectingStartsTheHostAgainOverTheSameSpace) {
  if (tested_platform() != "linux" || sandbox_binary().empty()) GTEST_SKIP() << "Linux only";
  const std::string home = temp_directory();
  const std::string profile = unique_profile();
  const fs::path folder = temp_directory();
  write_file(folder / "Notes.md", "Hello wide world\n");
  Sandbox sandbox(folder.string(), home, profile, {"--reconnect"});
  ASSERT_TRUE(sandbox.ready()) << sandbox.process().error_text();
  // The same agent process is kept through both restarts, so the test also shows that a running
  // MCP server finds its way to the new host.
  Agent agent(bridge_environment(home, profile));
  const std::string notes = sandbox.reference("Notes.md");
  const Json args{
      {"docId", notes},      {"baseVersion", 1},     {"from", 0}, {"to", 5}, {"expected", "Hello"},
      {"replacement", "Hi"}, {"operationId", "op-r"}};
  ASSERT_EQ(agent.call("space_suggest", args)["id"], 1);

  // The round is the number of handshakes the log must hold by then. The first start made one, so
  // after the first kill 2 are expected along with 1 report of a restart, and after the second
  // kill 3 and 2.
  for (int round = 2; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const pid_t host = sandbox.host_pid();
    ASSERT_EQ(::kill(host, SIGKILL), 0);
    // Waiting for the handshake comes first: before it, host_pid() could still give the old host,
    // and the agent's calls would have no connected extension to answer them.
    ASSERT_TRUE(sandbox.logged("connected: the host accepted the handshake", round))
        << sandbox.process().error_text();
    EXPECT_TRUE(process_gone(host));
    EXPECT_NE(sandbox.host_pid(), host);
    EXPECT_TRUE(sandbox.logged("the host ended by signal 9; starting it again", round - 1));
    // The same write again finds its first answer; the space kept it through the restart.
    EXPECT_EQ(agent.call("space_suggest", args)["id"], 1);
    EXPECT_EQ(agent.call("space_suggestion_list", {{"docId", notes}})["suggestions"].size(), 1u);
  }
  // The listing came once, with the first connection; stopping still ends the current host.
  EXPECT_EQ(sandbox.command("docs").find("  space:"), 0u);
  // Read before the signal is sent, so that it names the host started by the last reconnection,
  // the one that must end together with the sandbox.
  const pid_t last = sandbox.host_pid();
  ::kill(sandbox.process().pid(), SIGTERM);
  EXPECT_EQ(sandbox.process().wait(15s), 0) << sandbox.process().error_text();
  EXPECT_TRUE(process_gone(last));
}

TEST(SandboxLife, TheRandomUserDecidesAndTypes) {
  if (tested_platform() != "linux" || sandbox_binary().empty()) GTEST_SKIP() << "Linux only";
  const std::string home = temp_directory();
  const std::string profile = unique_profile();
  const fs::path folder = temp_directory();
  write_file(folder / "Notes.md", "Hello wide world\n");
  // The 5 is the seed of the random user. The test does not count on particular choices: it
  // accepts either decision and waits for an edit.
  Sandbox sandbox(folder.string(), home, profile, {"--random-user", "5", "--user-pace", "20"});
  ASSERT_TRUE(sandbox.ready()) << sandbox.process().error_text();
  Agent agent(bridge_environment(home, profile));
  const std::string notes = sandbox.reference("Notes.md");
  // Suggestions keep coming until the user has decided one of them. (A refusal's log line
  // names a pending suggestion too, so the wait looks for the decision itself.)
  const auto decided = [&] {
    return sandbox.count_logged("quorvel-sandbox: user accepted suggestion ") +
           sandbox.count_logged("quorvel-sandbox: user rejected suggestion ");
  };
  // The version is read anew in each round because the user's edits and acceptances raise it. If
  // it moves between the read and the suggestion, that call may be refused; its answer is dropped
  // and the next round tries again. From 0 to 0 with an empty expected text is a pure insertion at
  // the start, so it needs no particular words in the document.
  for (int i = 0; i < 200 && decided() == 0; ++i) {
    const Json document = agent.call("space_document_read", {{"id", notes}});
    (void)agent.call("space_suggest", {{"docId", notes},
                                       {"baseVersion", document["version"]},
                                       {"from", 0},
                                       {"to", 0},
                                       {"expected", ""},
                                       {"replacement", "> "}});
  }
  EXPECT_GT(decided(), 0) << sandbox.process().error_text();
  EXPECT_TRUE(sandbox.logged("quorvel-sandbox: user edited Notes.md (version "));
}

TEST(SandboxLife, StartFailuresAreReported) {
  if (tested_platform() != "linux" || sandbox_binary().empty()) GTEST_SKIP() << "Linux only";
  const std::string home = temp_directory();
  const std::string profile = unique_profile();
  Sandbox first(temp_directory(), home, profile);
  // The first sandbox has to hold the endpoint before the last case runs, and it stays alive to
  // the end of the test for that purpose.
  ASSERT_TRUE(first.ready());
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  const std::string companion = companion_command({}).back();
  // Status 2 stands for a wrong command line, and 1 for a start that failed with a valid one.
  // Apart from its one fault, a case gets real values, such as an existing folder next to the
  // missing companion, so that the expected message is the one that appears.
  const std::vector<Case> cases = {
      {"no folder", {}, 2, "give exactly one folder"},
      {"seed not a number",
       {"--random-user", "x", temp_directory()},
       2,
       "--random-user needs a whole number"},
      {"missing folder",
       {"--companion", companion, "/nonexistent/space"},
       1,
       "cannot load the space"},
      {"missing companion",
       {"--companion", "/nonexistent/quorvel-companion", temp_directory()},
       1,
       "cannot start /nonexistent/quorvel-companion"},
      // A second sandbox on the same profile: its host cannot open the endpoint.
      {"profile in use",
       {"--profile", profile, "--companion", companion, temp_directory()},
       1,
       "the host ended with status 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The command line is built by hand because the Sandbox class would add the profile, the
    // companion and the folder, and with them hide the very mistakes tested here.
    std::vector<std::string> argv{sandbox_binary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The home is shared with the first sandbox. The endpoint depends on home and profile
    // together, so the case with the profile in use would not collide in a different home.
    ChildProcess sandbox(argv, {{"HOME", home}, {"USERPROFILE", std::nullopt}});
    EXPECT_EQ(sandbox.wait(20s), c.status);
    EXPECT_NE(sandbox.error_text().find(c.said), std::string::npos) << sandbox.error_text();
  }
}

}  // namespace
}  // namespace quorvel::testing
