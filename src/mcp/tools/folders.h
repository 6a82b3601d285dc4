// The folder tools' reading of the tree: the extension's snapshot (tree/snapshot.h),
// asked of the extension.
#pragma once

#include <expected>

#include "tree/snapshot.h"
#include "wire/errors.h"
#include "wire/extension.h"

namespace quorvel::mcp {

// Asks the extension for the tree and builds the snapshot; bridge failures pass unchanged.
[[nodiscard]] Expected<tree::FolderSnapshot> take_folder_snapshot(wire::Extension& extension);

}  // namespace quorvel::mcp
