#include "mcp/tools/folders.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fakes/scripted_extension.h"

namespace quorvel::mcp {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;  // id, path

Json parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : Json();
}

Entries entries_of(const tree::FolderSnapshot& snapshot) {
  Entries out;
  for (const tree::FolderEntry& entry : snapshot.folders) out.emplace_back(entry.id, entry.path);
  return out;
}

TEST(TakeFolderSnapshot, AsksForTheTreeWithoutArguments) {
  testing::ScriptedExtension kernel;
  kernel.answer(parsed(R"({"treeRevision":2,"nodes":[{"kind":"folder","id":"A","name":"a"}]})"));
  auto snapshot = take_folder_snapshot(kernel);
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->tree_revision, 2U);
  EXPECT_EQ(entries_of(*snapshot), (Entries{{"A", "a"}}));
  ASSERT_EQ(kernel.calls.size(), 1U);
  EXPECT_EQ(kernel.calls[0].method, "getTreeSnapshot");
  EXPECT_EQ(kernel.calls[0].arguments, Json::array());
}

TEST(TakeFolderSnapshot, PassesBridgeFailuresThroughAndChecksTheAnswer) {
  testing::ScriptedExtension kernel;
  kernel.fail("EXTENSION_OFFLINE", "The browser extension is not connected");
  auto failed = take_folder_snapshot(kernel);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, wire::ErrorCode::kExtensionOffline);
  EXPECT_EQ(failed.error().message, "The browser extension is not connected");

  kernel.answer(Json());
  auto malformed = take_folder_snapshot(kernel);
  ASSERT_FALSE(malformed.has_value());
  EXPECT_EQ(malformed.error().code, wire::ErrorCode::kInvalidResponse);
}

}  // namespace
}  // namespace quorvel::mcp
