#include "mcp/tools/folders.h"

namespace quorvel::mcp {

std::expected<tree::FolderSnapshot, wire::CompanionError> take_folder_snapshot(Kernel& kernel) {
  auto answer = kernel.call_kernel(tree::kTreeSnapshotMethod, {});
  if (!answer) return std::unexpected(std::move(answer.error()));
  return tree::build_folder_snapshot(*answer);
}

}  // namespace quorvel::mcp
