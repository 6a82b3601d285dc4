#include "tree/snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::tree {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;  // id, path

Json parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : Json();
}

Entries entries_of(const FolderSnapshot& snapshot) {
  Entries out;
  for (const FolderEntry& entry : snapshot.folders) out.emplace_back(entry.id, entry.path);
  return out;
}

Json answer_with(std::string_view nodes) {
  return parsed(R"({"treeRevision":7,"nodes":)" + std::string(nodes) + "}");
}

TEST(FolderSnapshot, BuildsPathsAndOrdersThemByBytes) {
  struct Case {
    const char* name;
    std::string nodes;
    Entries want;
  };
  const std::vector<Case> cases = {
      {"folder inside folder, document skipped",
       R"([{"kind":"folder","id":"A","name":"Projects"},
           {"kind":"document","id":"D","name":"Notes","parentId":"A"},
           {"kind":"folder","id":"B","name":"Weekly","parentId":"A"}])",
       {{"A", "Projects"}, {"B", "Projects/Weekly"}}},
      {"non-string parentId means top level",
       R"([{"kind":"folder","id":"1","name":"n","parentId":null},
           {"kind":"folder","id":"2","name":"m","parentId":5},
           {"kind":"folder","id":"3","name":"o","parentId":{"id":"1"}},
           {"kind":"folder","id":"4","name":"p"}])",
       {{"2", "m"}, {"1", "n"}, {"3", "o"}, {"4", "p"}}},
      {"cycle and the folder below it are left out",
       R"([{"kind":"folder","id":"X","name":"x","parentId":"Y"},
           {"kind":"folder","id":"Y","name":"y","parentId":"X"},
           {"kind":"folder","id":"Z","name":"z","parentId":"Y"},
           {"kind":"folder","id":"K","name":"keep"},
           {"kind":"folder","id":"L","name":"child","parentId":"K"}])",
       {{"K", "keep"}, {"L", "keep/child"}}},
      {"folder that is its own parent",
       R"([{"kind":"folder","id":"S","name":"self","parentId":"S"},
           {"kind":"folder","id":"T","name":"t"}])",
       {{"T", "t"}}},
      {"parent is a document node, or missing",
       R"([{"kind":"document","id":"doc","name":"d"},
           {"kind":"folder","id":"F","name":"f","parentId":"doc"},
           {"kind":"folder","id":"G","name":"g","parentId":"F"},
           {"kind":"folder","id":"H","name":"h","parentId":"nowhere"},
           {"kind":"folder","id":"R","name":"r"}])",
       {{"R", "r"}}},
      {"same name at the top level keeps node order",
       R"([{"kind":"folder","id":"s1","name":"Same"},
           {"kind":"folder","id":"a","name":"A"},
           {"kind":"folder","id":"s2","name":"Same"}])",
       {{"a", "A"}, {"s1", "Same"}, {"s2", "Same"}}},
      {"a slash inside a name",
       R"([{"kind":"folder","id":"n1","name":"a/b"},
           {"kind":"folder","id":"n2","name":"a"},
           {"kind":"folder","id":"n3","name":"b","parentId":"n2"}])",
       {{"n2", "a"}, {"n1", "a/b"}, {"n3", "a/b"}}},
      {"upper case first, prefix before its extensions",
       R"([{"kind":"folder","id":"1","name":"B"},
           {"kind":"folder","id":"2","name":"a"},
           {"kind":"folder","id":"3","name":"c","parentId":"1"}])",
       {{"1", "B"}, {"3", "B/c"}, {"2", "a"}}},
      {"whole paths compare, not names one by one",
       R"([{"kind":"folder","id":"1","name":"a0"},
           {"kind":"folder","id":"2","name":"a"},
           {"kind":"folder","id":"3","name":"b","parentId":"2"},
           {"kind":"folder","id":"4","name":"a-b"}])",
       {{"2", "a"}, {"4", "a-b"}, {"3", "a/b"}, {"1", "a0"}}},
      {"non-ASCII bytes sort after ASCII",
       R"([{"kind":"folder","id":"1","name":"\u00e9"},
           {"kind":"folder","id":"2","name":"z"},
           {"kind":"folder","id":"3","name":"Z"},
           {"kind":"folder","id":"4","name":"\u00c9t\u00e9"}])",
       {{"3", "Z"}, {"2", "z"}, {"4", "\xc3\x89t\xc3\xa9"}, {"1", "\xc3\xa9"}}},
      {"empty names are kept",
       R"([{"kind":"folder","id":"e","name":""},
           {"kind":"folder","id":"x","name":"x","parentId":"e"},
           {"kind":"folder","id":"y","name":"","parentId":"x"}])",
       {{"e", ""}, {"x", "/x"}, {"y", "/x/"}}},
      {"only the exact kind counts; other nodes are not checked",
       R"([{"kind":"Folder","id":"1","name":"a"},
           {"kind":"folder ","id":"2","name":"b"},
           {"kind":1},
           {"id":"3","name":"c"},
           {"kind":"document"},
           {"kind":"folder","id":"4","name":"d","extra":[1]}])",
       {{"4", "d"}}},
      {"IDs and parent IDs are exact bytes",
       R"([{"kind":"folder","id":"p","name":"lower"},
           {"kind":"folder","id":"c","name":"c","parentId":"P"}])",
       {{"p", "lower"}}},
      {"empty list", "[]", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto snapshot = build_folder_snapshot(answer_with(c.nodes));
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message;
    EXPECT_EQ(snapshot->tree_revision, 7U);
    EXPECT_EQ(entries_of(*snapshot), c.want);
  }
}

TEST(FolderSnapshot, LaterDuplicateIdIsTheOneParentsResolveTo) {
  struct Case {
    const char* name;
    std::string nodes;
    Entries want;
  };
  const std::vector<Case> cases = {
      {"both listed, children follow the later one",
       R"([{"kind":"folder","id":"X","name":"Old"},
           {"kind":"folder","id":"C","name":"c","parentId":"X"},
           {"kind":"folder","id":"X","name":"New"}])",
       {{"X", "New"}, {"C", "New/c"}, {"X", "Old"}}},
      // Walking up from the first X meets Y and then the later X: its own ID again, so it is
      // a cycle for the first X only.
      {"own ID met again through the later duplicate",
       R"([{"kind":"folder","id":"X","name":"x0","parentId":"Y"},
           {"kind":"folder","id":"Y","name":"y","parentId":"X"},
           {"kind":"folder","id":"X","name":"x2"}])",
       {{"X", "x2"}, {"Y", "x2/y"}}},
      {"earlier duplicate below another folder",
       R"([{"kind":"folder","id":"X","name":"old","parentId":"P"},
           {"kind":"folder","id":"P","name":"p"},
           {"kind":"folder","id":"X","name":"new"}])",
       {{"X", "new"}, {"P", "p"}, {"X", "p/old"}}},
      {"later duplicate in a cycle hides a good earlier one",
       R"([{"kind":"folder","id":"X","name":"good"},
           {"kind":"folder","id":"C","name":"c","parentId":"X"},
           {"kind":"folder","id":"X","name":"bad","parentId":"X"}])",
       {{"X", "good"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto snapshot = build_folder_snapshot(answer_with(c.nodes));
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message;
    EXPECT_EQ(entries_of(*snapshot), c.want);
  }
}

TEST(FolderSnapshot, EqualPathsKeepNodeOrderInLargeLists) {
  // Enough entries that a sort which is not stable would show it.
  Json nodes = Json::array();
  Entries want_w, want_x;
  for (int i = 0; i < 200; ++i) {
    const std::string id = std::to_string(i);
    const std::string name = i % 3 == 0 ? "w" : "x";
    nodes.push_back({{"kind", "folder"}, {"id", id}, {"name", name}});
    (name == "w" ? want_w : want_x).emplace_back(id, name);
  }
  want_w.insert(want_w.end(), want_x.begin(), want_x.end());
  auto snapshot = build_folder_snapshot(Json{{"treeRevision", 1U}, {"nodes", nodes}});
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(entries_of(*snapshot), want_w);
}

TEST(FolderSnapshot, ReadsTheTreeRevisionAsUnsigned64Bits) {
  for (const char* revision : {"0", "18446744073709551615"}) {
    SCOPED_TRACE(revision);
    auto snapshot = build_folder_snapshot(
        parsed(R"({"nodes":[],"treeRevision":)" + std::string(revision) + "}"));
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(std::to_string(snapshot->tree_revision), revision);
    EXPECT_TRUE(snapshot->folders.empty());
  }
}

TEST(FolderSnapshot, MalformedAnswerFailsAsAWhole) {
  const std::string folder = R"({"kind":"folder","id":"A","name":"a"})";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not an object", "[]"},
      {"null", "null"},
      {"revision with a fraction", R"({"treeRevision":3.5,"nodes":[]})"},
      {"revision 3.0", R"({"treeRevision":3.0,"nodes":[]})"},
      {"negative revision", R"({"treeRevision":-1,"nodes":[]})"},
      {"revision as text", R"({"treeRevision":"3","nodes":[]})"},
      {"revision with exponent", R"({"treeRevision":1e2,"nodes":[]})"},
      {"revision beyond 64 bits", R"({"treeRevision":18446744073709551616,"nodes":[]})"},
      {"revision missing", R"({"nodes":[]})"},
      {"nodes missing", R"({"treeRevision":1})"},
      {"nodes an object", R"({"treeRevision":1,"nodes":{}})"},
      {"nodes null", R"({"treeRevision":1,"nodes":null})"},
      {"node not an object", R"({"treeRevision":1,"nodes":[)" + folder + R"(,"x"]})"},
      {"node null", R"({"treeRevision":1,"nodes":[null,)" + folder + "]}"},
      {"node an array", R"({"treeRevision":1,"nodes":[[]]})"},
      {"folder without id", R"({"treeRevision":1,"nodes":[{"kind":"folder","name":"a"}]})"},
      {"folder with numeric id",
       R"({"treeRevision":1,"nodes":[{"kind":"folder","id":1,"name":"a"}]})"},
      {"folder without name", R"({"treeRevision":1,"nodes":[{"kind":"folder","id":"A"}]})"},
      {"folder with null name", R"({"treeRevision":1,"nodes":[)" + folder +
                                    R"(,{"kind":"folder","id":"B","name":null,"parentId":"A"}]})"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    auto snapshot = build_folder_snapshot(parsed(text));
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(snapshot.error().code, wire::ErrorCode::kInvalidResponse);
    EXPECT_EQ(snapshot.error().message, "Invalid folder tree");
  }
}

TEST(FolderSnapshot, LongChainsResolveWithoutRecursion) {
  constexpr int kDepth = 3000;
  Json nodes = Json::array();
  for (int i = 0; i < kDepth; ++i) {
    Json node = {{"kind", "folder"}, {"id", std::to_string(i)}, {"name", "n"}};
    if (i > 0) node["parentId"] = std::to_string(i - 1);
    nodes.push_back(std::move(node));
  }
  Json looped = nodes;
  looped[0]["parentId"] = std::to_string(kDepth - 1);

  auto chain = build_folder_snapshot(Json{{"treeRevision", 1U}, {"nodes", nodes}});
  ASSERT_TRUE(chain.has_value());
  ASSERT_EQ(chain->folders.size(), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(chain->folders.back().id, std::to_string(kDepth - 1));
  EXPECT_EQ(chain->folders.back().path.size(), static_cast<std::size_t>(2 * kDepth - 1));

  auto cycle = build_folder_snapshot(Json{{"treeRevision", 1U}, {"nodes", looped}});
  ASSERT_TRUE(cycle.has_value());
  EXPECT_TRUE(cycle->folders.empty());
}

// The path walk exactly as described for the snapshot: from each folder up through the index,
// with the visited IDs searched on every step.
Entries walk_every_chain(const Json& nodes) {
  struct Record {
    std::string id, name;
    std::optional<std::string> parent_id;
  };
  std::vector<Record> records;
  for (const Json& node : nodes) {
    if (node.value("kind", "") != "folder") continue;
    Record record{node["id"].get<std::string>(), node["name"].get<std::string>(), std::nullopt};
    if (node.contains("parentId") && node["parentId"].is_string())
      record.parent_id = node["parentId"].get<std::string>();
    records.push_back(record);
  }
  std::map<std::string, const Record*> index;
  for (const Record& record : records) index[record.id] = &record;
  Entries out;
  for (const Record& start : records) {
    std::vector<std::string> names, visited;
    const Record* current = &start;
    bool listed = false;
    while (true) {
      if (std::ranges::find(visited, current->id) != visited.end()) break;
      visited.push_back(current->id);
      names.insert(names.begin(), current->name);
      if (!current->parent_id) {
        listed = true;
        break;
      }
      const auto parent = index.find(*current->parent_id);
      if (parent == index.end()) break;
      current = parent->second;
    }
    if (!listed) continue;
    std::string path;
    for (std::size_t i = 0; i < names.size(); ++i) path += (i ? "/" : "") + names[i];
    out.emplace_back(start.id, path);
  }
  std::ranges::stable_sort(out, {}, &std::pair<std::string, std::string>::second);
  return out;
}

TEST(FolderSnapshot, AgreesWithTheStepByStepWalkOnRandomTrees) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    const int count = 1 + static_cast<int>(random() % 60);
    // Few IDs for many nodes, so that duplicates, cycles and missing parents are common.
    const int id_pool = 2 + static_cast<int>(random() % 20);
    Json nodes = Json::array();
    for (int i = 0; i < count; ++i) {
      Json node = {{"kind", random() % 8 == 0 ? "document" : "folder"},
                   {"id", "i" + std::to_string(random() % id_pool)},
                   {"name", std::string(1, static_cast<char>('a' + random() % 4))}};
      if (random() % 4 != 0) node["parentId"] = "i" + std::to_string(random() % (id_pool + 2));
      nodes.push_back(std::move(node));
    }
    SCOPED_TRACE(nodes.dump());
    auto snapshot = build_folder_snapshot(
        Json{{"treeRevision", static_cast<unsigned>(round)}, {"nodes", nodes}});
    ASSERT_TRUE(snapshot.has_value());
    ASSERT_EQ(entries_of(*snapshot), walk_every_chain(nodes));
  }
}

}  // namespace
}  // namespace quorvel::tree
