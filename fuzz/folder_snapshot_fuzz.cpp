// The folder snapshot builder against the plain walk that defines it: every folder's chain
// is walked to the top with a list of visited IDs, and the entries are sorted stably by path.
//
// Input: a first byte of 0 means the rest is the extension's answer as JSON text; otherwise
// the rest is a compact node list, four bytes a node (kind, ID, name, parent ID, each from a
// small alphabet), which packs many duplicate IDs, cycles and missing parents into few bytes.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "json/json.h"
#include "support/check.h"
#include "support/input.h"
#include "tree/snapshot.h"

namespace {

using quorvel::Json;

Json compact_answer(std::string_view bytes) {
  Json nodes = Json::array();
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    const auto kind = static_cast<unsigned char>(bytes[at]);
    Json node = Json::object();
    node["kind"] = kind % 4 == 0 ? "document" : "folder";
    node["id"] =
        std::string(1, static_cast<char>('a' + static_cast<unsigned char>(bytes[at + 1]) % 12));
    // Names with a "/" or empty ones make equal paths from different chains.
    static constexpr std::string_view kNames[] = {"A", "B", "a", "b", "a/b", "", "\xC3\xA9", "A/B"};
    node["name"] = std::string(kNames[static_cast<unsigned char>(bytes[at + 2]) % 8]);
    const auto parent = static_cast<unsigned char>(bytes[at + 3]);
    if (parent % 16 < 12) {
      node["parentId"] = std::string(1, static_cast<char>('a' + parent % 16));
    } else if (parent % 16 == 12) {
      node["parentId"] = nullptr;
    } else if (parent % 16 == 13) {
      node["parentId"] = 7;
    }
    nodes.push_back(std::move(node));
  }
  Json answer = Json::object();
  answer["treeRevision"] = bytes.size();
  answer["nodes"] = std::move(nodes);
  return answer;
}

struct Record {
  std::string id, name;
  std::optional<std::string> parent;
};

// The walk as written down for this builder; nullopt for a malformed answer.
std::optional<std::vector<quorvel::tree::FolderEntry>> reference_entries(const Json& answer) {
  if (!answer.is_object() || !answer.contains("treeRevision") ||
      !answer["treeRevision"].is_number_unsigned() || !answer.contains("nodes") ||
      !answer["nodes"].is_array()) {
    return std::nullopt;
  }
  std::vector<Record> records;
  for (const Json& node : answer["nodes"]) {
    if (!node.is_object()) return std::nullopt;
    if (!node.contains("kind") || node["kind"] != "folder") continue;
    if (!node.contains("id") || !node["id"].is_string() || !node.contains("name") ||
        !node["name"].is_string()) {
      return std::nullopt;
    }
    Record record{node["id"], node["name"], std::nullopt};
    if (node.contains("parentId") && node["parentId"].is_string()) record.parent = node["parentId"];
    records.push_back(std::move(record));
  }
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < records.size(); ++i) index[records[i].id] = i;

  std::vector<quorvel::tree::FolderEntry> entries;
  for (const Record& start : records) {
    std::vector<std::string> visited;
    std::string path;
    const Record* current = &start;
    for (;;) {
      if (std::find(visited.begin(), visited.end(), current->id) != visited.end()) break;
      visited.push_back(current->id);
      path = path.empty() && current == &start ? current->name : current->name + "/" + path;
      if (!current->parent) {
        entries.push_back({start.id, path});
        break;
      }
      const auto parent = index.find(*current->parent);
      if (parent == index.end()) break;
      current = &records[parent->second];
    }
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.path < b.path; });
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  if (size == 0) return 0;
  const std::string_view rest = fuzz::as_text(data + 1, size - 1);
  Json answer;
  if (data[0] == 0) {
    auto parsed = json::parse(rest);
    if (!parsed) return 0;
    answer = std::move(*parsed);
  } else {
    answer = compact_answer(rest);
  }

  const auto snapshot = tree::build_folder_snapshot(answer);
  const auto expected = reference_entries(answer);
  FUZZ_CHECK(snapshot.has_value() == expected.has_value());
  if (!snapshot) {
    FUZZ_CHECK(snapshot.error().code == quorvel::wire::ErrorCode::kInvalidResponse);
    FUZZ_CHECK(snapshot.error().message == "Invalid folder tree");
    return 0;
  }
  FUZZ_CHECK(snapshot->tree_revision == answer["treeRevision"].get<std::uint64_t>());
  FUZZ_CHECK(snapshot->folders.size() == expected->size());
  for (std::size_t i = 0; i < expected->size(); ++i) {
    FUZZ_CHECK(snapshot->folders[i].id == (*expected)[i].id);
    FUZZ_CHECK(snapshot->folders[i].path == (*expected)[i].path);
  }
  return 0;
}
