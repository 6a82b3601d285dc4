// The folder tools' reading of the tree: the extension's snapshot (tree/snapshot.h),
// asked for through the kernel.
#pragma once

#include <expected>

#include "mcp/tools/kernel.h"
#include "tree/snapshot.h"
#include "wire/errors.h"

namespace quorvel::mcp {

// Asks the extension for the tree and builds the snapshot; bridge failures pass unchanged.
[[nodiscard]] Expected<tree::FolderSnapshot> take_folder_snapshot(Kernel& kernel);

}  // namespace quorvel::mcp
