// The folder tree snapshot: the extension's answer to "getTreeSnapshot", a flat node list,
// turned into folder entries (ID and full "/"-joined path) in byte order of their paths, with
// the tree revision. The folder tools and `status` read the tree the same way. Pure.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "json/json.h"
#include "wire/errors.h"

namespace quorvel::tree {

inline constexpr char kTreeSnapshotMethod[] = "getTreeSnapshot";

struct FolderEntry {
  std::string id;
  std::string path;
};

struct FolderSnapshot {
  std::uint64_t tree_revision = 0;
  std::vector<FolderEntry> folders;  // sorted by path, stable
};

// Builds the snapshot from a "getTreeSnapshot" answer. A malformed answer fails as a whole
// with INVALID_RESPONSE "Invalid folder tree"; folders in a parent cycle or below a missing
// parent are left out.
[[nodiscard]] Expected<FolderSnapshot> build_folder_snapshot(const Json& answer);

}  // namespace quorvel::tree
