#include "mcp/tools/folders.h"

namespace quorvel::mcp {

Expected<tree::FolderSnapshot> take_folder_snapshot(wire::Extension& extension) {
  auto answer = extension.call(tree::kTreeSnapshotMethod, {});
  if (!answer) return pass_up(answer);
  return tree::build_folder_snapshot(*answer);
}

}  // namespace quorvel::mcp
