#include "mcp/tools/folders.h"

namespace quorvel::mcp {

std::expected<wire::FolderSnapshot, wire::CompanionError> take_folder_snapshot(Kernel& kernel) {
  auto answer = kernel.call_kernel(wire::kTreeSnapshotMethod, {});
  if (!answer) return std::unexpected(std::move(answer.error()));
  return wire::build_folder_snapshot(*answer);
}

}  // namespace quorvel::mcp
