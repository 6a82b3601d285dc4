#include "mcp/tools/folders.h"

namespace quorvel::mcp {

Expected<wire::FolderSnapshot> take_folder_snapshot(Kernel& kernel) {
  auto answer = kernel.call_kernel(wire::kTreeSnapshotMethod, {});
  if (!answer) return pass_up(answer);
  return wire::build_folder_snapshot(*answer);
}

}  // namespace quorvel::mcp
