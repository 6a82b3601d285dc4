#include "mcp/tools/folders.h"

namespace quorvel::mcp {

Expected<tree::FolderSnapshot> take_folder_snapshot(Kernel& kernel) {
  auto answer = kernel.call_kernel(tree::kTreeSnapshotMethod, {});
  if (!answer) return pass_up(answer);
  return tree::build_folder_snapshot(*answer);
}

}  // namespace quorvel::mcp
