// The paging step over a long comment list (the fingerprint hashes the whole list on every
// call) and the folder snapshot of a large tree.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/json.h"
#include "mcp/tools/support/cursor.h"
#include "tree/snapshot.h"

namespace {

using quorvel::Json;

// Every field is derived from the index alone, so two calls with the same count give equal lists
// and runs stay comparable.
std::vector<Json> comment_like_items(int count) {
  std::vector<Json> items;
  items.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // For i = 3 this gives "cmt-100003", "resolved", "Reviewer 3", an anchor from 111 to 135 and
    // second 13. Adding 10 to i % 50 keeps the seconds at two digits, 10 to 59.
    items.push_back(Json{
        {"id", "cmt-" + std::to_string(100000 + i)},
        {"status", i % 3 == 0 ? "resolved" : "open"},
        {"author", "Reviewer " + std::to_string(i % 7)},
        {"body",
         "Please reword this sentence so that the claim is backed by the figure below, "
         "and cite the source."},
        {"anchor", Json{{"from", i * 37}, {"to", i * 37 + 24}, {"quote", "the claim is backed"}}},
        {"createdAt", "2024-05-17T09:12:" + std::to_string(10 + i % 50) + "Z"},
        {"replies", Json::array()},
    });
  }
  return items;
}

// The fingerprint value of a comment listing: query arguments, then the whole filtered list.
Json comment_fingerprint_value(const std::vector<Json>& items) {
  // Json(items) copies the whole list, so callers build this value before their timed loop.
  return Json::array({"doc-1", nullptr, nullptr, Json(items)});
}

// What the paging step cannot avoid: writing the fingerprint value as compact text.
void BM_CompactTextOfFingerprintValue(benchmark::State& state) {
  const Json value =
      comment_fingerprint_value(comment_like_items(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    std::string text = quorvel::json::write_compact(value);
    benchmark::DoNotOptimize(text);
  }
  // The rate counts comments in the list, not calls; the paging benchmarks do the same although a
  // page holds at most 50.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompactTextOfFingerprintValue)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_PaginateFirstPage(benchmark::State& state) {
  const std::vector<Json> items = comment_like_items(static_cast<int>(state.range(0)));
  const Json value = comment_fingerprint_value(items);
  for (auto _ : state) {
    auto page = quorvel::mcp::paginate(items, 50, std::nullopt, value);
    benchmark::DoNotOptimize(page);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PaginateFirstPage)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_PaginateWithCursor(benchmark::State& state) {
  const std::vector<Json> items = comment_like_items(static_cast<int>(state.range(0)));
  const Json value = comment_fingerprint_value(items);
  // The cursor has to carry the fingerprint of the same value that paginate gets below. With
  // another one paginate returns an error, and the loop would time the refusal. For 10000 items
  // the offset is 5000.
  const std::optional<std::string> cursor = quorvel::mcp::make_cursor(
      quorvel::mcp::fingerprint(value), static_cast<std::uint64_t>(state.range(0) / 2));
  for (auto _ : state) {
    auto page = quorvel::mcp::paginate(items, 50, cursor, value);
    benchmark::DoNotOptimize(page);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PaginateWithCursor)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A tree as people grow one: most folders a level or two deep, none deeper than six, with
// documents between them.
Json tree_answer(int folder_count) {
  // The fixed seed makes the tree repeatable for a given count. An added, removed or reordered
  // draw changes the tree.
  std::mt19937 random(7);
  // Level of each folder by index, 1 at the top.
  std::vector<int> depth;
  Json nodes = Json::array();
  for (int i = 0; i < folder_count; ++i) {
    Json folder = {{"kind", "folder"},
                   {"id", "fld-" + std::to_string(i)},
                   {"name", "Folder " + std::to_string(random() % 1000)}};
    int level = 1;
    // The first 20 folders stay at the top without a draw, as do about one in ten later ones.
    if (i >= 20 && random() % 10 != 0) {
      int parent = static_cast<int>(random() % static_cast<unsigned>(i));
      // A parent at level 5 still gives a child at level 6; deeper ones are drawn again. The first
      // 20 folders always qualify, so a match exists. Parents come from lower indexes, which rules
      // out cycles and missing parents.
      while (depth[static_cast<std::size_t>(parent)] >= 6)
        parent = static_cast<int>(random() % static_cast<unsigned>(i));
      folder["parentId"] = "fld-" + std::to_string(parent);
      level = depth[static_cast<std::size_t>(parent)] + 1;
    }
    depth.push_back(level);
    nodes.push_back(std::move(folder));
    if (i % 2 == 0) {
      nodes.push_back({{"kind", "document"},
                       {"id", "doc-" + std::to_string(i)},
                       {"name", "Notes " + std::to_string(i)},
                       {"parentId", "fld-" + std::to_string(i)}});
    }
  }
  // The revision must be an unsigned number: a plain 42 would be stored as signed and the builder
  // would refuse the answer.
  return Json{{"treeRevision", 42U}, {"nodes", std::move(nodes)}};
}

void BM_FolderSnapshot(benchmark::State& state) {
  const Json answer = tree_answer(static_cast<int>(state.range(0)));
  const auto check = quorvel::tree::build_folder_snapshot(answer);
  // Checked once outside the timing, so that a refused or incomplete snapshot is not measured as a
  // fast one.
  if (!check || check->folders.size() != static_cast<std::size_t>(state.range(0))) {
    state.SkipWithError("the generated tree does not give one entry per folder");
    return;
  }
  for (auto _ : state) {
    auto snapshot = quorvel::tree::build_folder_snapshot(answer);
    benchmark::DoNotOptimize(snapshot);
  }
  // Counts folders only; the documents, one for every second folder, add to the work but not to
  // the rate.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FolderSnapshot)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
