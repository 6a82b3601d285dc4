// space_document_find over a 1 MiB document: case-sensitive and case-insensitive, a few
// matches and thousands, ASCII prose and text mixing Latin, Greek, Cyrillic, CJK and emoji,
// plus the repetitive shapes that make a naive search quadratic. Reported in bytes of
// document per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/tools/support/text_find.h"

namespace {

constexpr std::size_t kDocumentBytes = std::size_t{1} << 20;
// High enough that a search with many matches scans the whole document.
constexpr std::uint64_t kManyItems = 100000;

// Words drawn at random until the document is 1 MiB, with `marker` put in every 64 KiB.
std::string make_document(const std::vector<std::string_view>& words, std::string_view marker) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  std::string doc;
  std::size_t next_marker = 0;
  while (doc.size() < kDocumentBytes) {
    if (doc.size() >= next_marker) {
      doc += marker;
      doc += ' ';
      next_marker += kDocumentBytes / 16;
    }
    doc += words[pick(random)];
    doc += doc.size() % 11 == 0 ? "\n" : " ";
  }
  return doc;
}

const std::string& ascii_document() {
  static const std::string doc = make_document(
      {"the",   "review",     "of",  "a",        "document", "and",    "its",      "comments",
       "The",   "suggestion", "was", "accepted", "by",       "author", "while",    "editor",
       "kept",  "text",       "in",  "Markdown", "source",   "with",   "headings", "lists",
       "links", "code",       "the", "to",       "is",       "for"},
      "Quorvelmarker");
  return doc;
}

const std::string& mixed_document() {
  static const std::string doc =
      make_document({"привет", "мир",   "Документ", "文字",     "中国",  "编辑",    "😀",
                     "🎉",      "hello", "Straße",   "ΣΟΦΟΣ",    "σοφός", "données", "résumé",
                     "мир",    "ключ",  "日本語",   "テキスト", "naïve", "Ελλάδα"},
                    "ЗАКЛАДКА");
  return doc;
}

void run(benchmark::State& state, const std::string& doc, std::string_view query,
         bool case_sensitive, std::uint64_t limit) {
  std::size_t items = 0;
  for (auto _ : state) {
    const quorvel::mcp::FindResult result =
        quorvel::mcp::find_text(doc, query, case_sensitive, limit, 0);
    items = result.items.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["items"] = static_cast<double>(items);
}

void BM_AsciiFewSensitive(benchmark::State& s) {
  run(s, ascii_document(), "Quorvelmarker", true, 100);
}
void BM_AsciiFewInsensitive(benchmark::State& s) {
  run(s, ascii_document(), "QUORVELMARKER", false, 100);
}
void BM_AsciiManySensitive(benchmark::State& s) {
  run(s, ascii_document(), "the", true, kManyItems);
}
void BM_AsciiManyInsensitive(benchmark::State& s) {
  run(s, ascii_document(), "THE", false, kManyItems);
}
void BM_MixedFewSensitive(benchmark::State& s) {
  run(s, mixed_document(), "ЗАКЛАДКА", true, 100);
}
void BM_MixedFewInsensitive(benchmark::State& s) {
  run(s, mixed_document(), "закладка", false, 100);
}
void BM_MixedManySensitive(benchmark::State& s) {
  run(s, mixed_document(), "мир", true, kManyItems);
}
void BM_MixedManyInsensitive(benchmark::State& s) {
  run(s, mixed_document(), "МИР", false, kManyItems);
}

// "aaa…a" over "aaa…": every position is a partial match of the 1000-character query.
void BM_RepetitiveNoMatch(benchmark::State& s, bool case_sensitive) {
  static const std::string doc(kDocumentBytes, 'a');
  static const std::string query = std::string(999, 'a') + "b";
  run(s, doc, query, case_sensitive, kManyItems);
}
void BM_RepetitiveMatches(benchmark::State& s, bool case_sensitive) {
  static const std::string doc(kDocumentBytes, 'a');
  static const std::string query(1000, 'a');
  run(s, doc, query, case_sensitive, kManyItems);
}

BENCHMARK(BM_AsciiFewSensitive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsciiFewInsensitive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsciiManySensitive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsciiManyInsensitive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedFewSensitive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedFewInsensitive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedManySensitive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedManyInsensitive)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RepetitiveNoMatch, sensitive, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RepetitiveNoMatch, insensitive, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RepetitiveMatches, sensitive, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RepetitiveMatches, insensitive, false)->Unit(benchmark::kMillisecond);

// The longest range space_document_read serves, from the middle of the mixed-script document:
// two UTF-16 offsets to byte positions and one copy.
void BM_RangeRead100k(benchmark::State& state) {
  const std::string& doc = mixed_document();
  const std::uint64_t from = quorvel::mcp::utf16_length(doc) / 3;
  const std::uint64_t to = from + quorvel::mcp::kMaxRangeUnits;
  if (!quorvel::mcp::read_range(doc, from, to)) {
    state.SkipWithError("the range is not readable");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = quorvel::mcp::read_range(doc, from, to);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  // Units per second, and the bytes of text those units are.
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * quorvel::mcp::kMaxRangeUnits));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RangeRead100k)->Unit(benchmark::kMicrosecond);

}  // namespace
