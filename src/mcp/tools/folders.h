// The folder tools' reading of the tree: the extension's snapshot (wire/tree_snapshot.h),
// asked for through the kernel.
#pragma once

#include <expected>

#include "mcp/tools/kernel.h"
#include "wire/errors.h"
#include "wire/tree_snapshot.h"

namespace quorvel::mcp {

// Asks the extension for the tree and builds the snapshot; bridge failures pass unchanged.
[[nodiscard]] Expected<wire::FolderSnapshot> take_folder_snapshot(Kernel& kernel);

}  // namespace quorvel::mcp
