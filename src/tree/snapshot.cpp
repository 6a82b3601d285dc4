#include "tree/snapshot.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quorvel::tree {

using wire::CompanionError;
using wire::ErrorCode;

namespace {

// A folder node of the answer; the strings stay inside the answer.
struct FolderRecord {
  const std::string* id = nullptr;
  const std::string* name = nullptr;
  const std::string* parent_id = nullptr;  // null at the top level
};

// The extension answered, but not with a tree: its fault, not the agent's arguments'.
CompanionError malformed_answer() {
  return CompanionError(ErrorCode::kInvalidResponse, "Invalid folder tree");
}

Expected<std::vector<FolderRecord>> read_folder_records(const Json& nodes) {
  std::vector<FolderRecord> records;
  records.reserve(nodes.size());
  for (const Json& node : nodes) {
    if (!node.is_object()) return std::unexpected(malformed_answer());
    const auto kind = node.find("kind");
    if (kind == node.end() || !kind->is_string() ||
        kind->get_ref<const std::string&>() != "folder") {
      continue;
    }
    const auto id = node.find("id");
    const auto name = node.find("name");
    if (id == node.end() || !id->is_string() || name == node.end() || !name->is_string()) {
      return std::unexpected(malformed_answer());
    }
    FolderRecord record{&id->get_ref<const std::string&>(), &name->get_ref<const std::string&>()};
    const auto parent = node.find("parentId");
    if (parent != node.end() && parent->is_string()) {
      record.parent_id = &parent->get_ref<const std::string&>();
    }
    records.push_back(record);
  }
  return records;
}

// Paths are resolved once per folder and reused by its subfolders, rather than walking every
// chain to the top: a deep chain would otherwise cost its depth squared per folder. The
// outcome is the one of walking each chain with a list of visited IDs:
//  - the record the index returns for an ID ("indexed") has a path when its parent chain ends
//    at the top level without repeating an ID;
//  - a record shadowed by a later one with the same ID also needs that ID to be absent from
//    its parent's chain, since the walk from it counts its own ID as visited.
class PathResolver {
 public:
  explicit PathResolver(const std::vector<FolderRecord>& records)
      : records_(records),
        parent_(records.size(), kNone),
        same_id_(records.size()),
        state_(records.size(), State::kUnknown),
        paths_(records.size()) {
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) index[*records[i].id] = i;
    // Every lookup the walks need, done once.
    for (std::size_t i = 0; i < records.size(); ++i) {
      same_id_[i] = index.find(*records[i].id)->second;
      if (const std::string* parent_id = records[i].parent_id) {
        const auto found = index.find(*parent_id);
        parent_[i] = found == index.end() ? kMissing : found->second;
      }
    }
  }

  // The folder entries, sorted by path.
  std::vector<FolderEntry> sorted_entries() {
    for (std::size_t i = 0; i < records_.size(); ++i) {
      if (same_id_[i] == i) resolve_indexed(i);
    }
    // Shadowed records next, while the paths of indexed ones are still in place.
    for (std::size_t i = 0; i < records_.size(); ++i) {
      if (same_id_[i] != i) resolve_shadowed(i);
    }
    std::vector<std::size_t> listed;
    listed.reserve(records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i) {
      if (state_[i] == State::kHasPath) listed.push_back(i);
    }
    // Sorting positions rather than entries moves less; equal paths fall back to node order,
    // which makes the order that of a stable sort. std::string compares its bytes as unsigned
    // char, which is the byte order wanted here.
    std::ranges::sort(listed, [this](std::size_t a, std::size_t b) {
      const int order = paths_[a].compare(paths_[b]);
      return order < 0 || (order == 0 && a < b);
    });
    std::vector<FolderEntry> result;
    result.reserve(listed.size());
    for (const std::size_t i : listed) result.push_back({*records_[i].id, std::move(paths_[i])});
    return result;
  }

 private:
  enum class State : unsigned char { kUnknown, kOnChain, kHasPath, kNoPath };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);     // top level
  static constexpr std::size_t kMissing = static_cast<std::size_t>(-2);  // parent not a folder

  void set_path(std::size_t i, const std::string* parent_path) {
    const std::string& name = *records_[i].name;
    std::string& path = paths_[i];
    if (parent_path == nullptr) {
      path = name;
    } else {
      path.reserve(parent_path->size() + 1 + name.size());
      path.append(*parent_path).append(1, '/').append(name);
    }
    state_[i] = State::kHasPath;
  }

  // Walks up from an indexed record to the first one already settled or at the top, then
  // settles the chain on the way back down. Only indexed records are ever reached, so meeting
  // one that is on the current chain again means a cycle.
  void resolve_indexed(std::size_t start) {
    chain_.clear();
    std::size_t current = start;
    State outcome = State::kNoPath;
    while (true) {
      if (state_[current] == State::kHasPath || state_[current] == State::kNoPath) {
        outcome = state_[current];
        break;
      }
      if (state_[current] == State::kOnChain) {
        outcome = State::kNoPath;
        break;
      }
      state_[current] = State::kOnChain;
      chain_.push_back(current);
      if (parent_[current] == kNone) {
        set_path(current, nullptr);
        chain_.pop_back();
        outcome = State::kHasPath;
        break;
      }
      if (parent_[current] == kMissing) {
        outcome = State::kNoPath;
        break;
      }
      current = parent_[current];
    }
    // chain_ ends with the child of `current`; each settles after its parent.
    std::size_t parent = current;
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
      if (outcome == State::kHasPath) {
        set_path(*it, &paths_[parent]);
      } else {
        state_[*it] = State::kNoPath;
      }
      parent = *it;
    }
  }

  void resolve_shadowed(std::size_t i) {
    state_[i] = State::kNoPath;
    const std::size_t parent = parent_[i];
    if (parent == kNone) {
      set_path(i, nullptr);
      return;
    }
    if (parent == kMissing || state_[parent] != State::kHasPath) return;
    // The record's own ID belongs to the indexed record; meeting that one above means the
    // walk from this record repeats its ID. A listed parent's chain ends at the top level.
    for (std::size_t up = parent; up != kNone; up = parent_[up]) {
      if (up == same_id_[i]) return;
    }
    set_path(i, &paths_[parent]);
  }

  const std::vector<FolderRecord>& records_;
  std::vector<std::size_t> parent_;   // kNone, kMissing or the indexed record of parent_id
  std::vector<std::size_t> same_id_;  // the indexed record with this record's ID
  std::vector<State> state_;
  std::vector<std::string> paths_;
  std::vector<std::size_t> chain_;
};

}  // namespace

Expected<FolderSnapshot> build_folder_snapshot(const Json& answer) {
  if (!answer.is_object()) return std::unexpected(malformed_answer());
  const auto revision = answer.find("treeRevision");
  if (revision == answer.end() || !revision->is_number_unsigned()) {
    return std::unexpected(malformed_answer());
  }
  const auto nodes = answer.find("nodes");
  if (nodes == answer.end() || !nodes->is_array()) return std::unexpected(malformed_answer());

  auto records = read_folder_records(*nodes);
  if (!records) return pass_up(records);

  FolderSnapshot snapshot;
  snapshot.tree_revision = revision->get<std::uint64_t>();
  snapshot.folders = PathResolver(*records).sorted_entries();
  return snapshot;
}

}  // namespace quorvel::tree
