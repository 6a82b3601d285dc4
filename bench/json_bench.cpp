// The JSON path: parsing and writing a 1 MiB review document as the extension sends it, and
// an object of 60,000 members against an array of 60,000 strings of the same size (member
// lookup must not make a wide object cost more than a few times the array). Reported in bytes
// of JSON text per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "json/json.h"

namespace {

using quorvel::Json;

constexpr std::size_t kDocumentBytes = std::size_t{1} << 20;
constexpr int kWideMembers = 60000;

// Markdown with headings, lists and some non-ASCII words, plus a few hundred comments: the
// shape of readReviewDocument's answer, about 1 MiB of JSON text.
const std::string& review_document_text() {
  static const std::string text = [] {
    std::mt19937 random(11);
    const std::vector<std::string> words = {
        "review", "the",    "document", "and",  "its",     "comments",   "Straße", "résumé",
        "σοφός",  "мир",    "文字",     "with", "source",  "\"quoted\"", "links",  "code",
        "tab\t",  "budget", "plan",     "ship", "quarter", "figure",     "cite",   "claim"};
    std::string content;
    while (content.size() < kDocumentBytes * 3 / 4) {
      if (random() % 40 == 0) content += "\n## Heading " + std::to_string(random() % 100) + "\n\n";
      if (random() % 25 == 0) content += "\n- ";
      content += words[random() % words.size()];
      content += random() % 13 == 0 ? ".\n" : " ";
    }
    Json comments = Json::array();
    for (std::size_t i = 0, size = 2; size < kDocumentBytes / 4; ++i) {
      Json comment = {{"id", "cmt-" + std::to_string(100000 + i)},
                      {"status", i % 3 == 0 ? "resolved" : "open"},
                      {"author", "Reviewer " + std::to_string(i % 7)},
                      {"body", "Please reword this so the claim is backed by the figure."},
                      {"anchor", {{"from", i * 37}, {"to", i * 37 + 24}, {"quote", "the claim"}}},
                      {"replies", Json::array()}};
      size += comment.dump().size() + 1;  // and its comma
      comments.push_back(std::move(comment));
    }
    Json document = {{"id", "doc-1"},
                     {"title", "Plan"},
                     {"content", content},
                     {"version", 7},
                     {"suggestions", Json::array()},
                     {"comments", std::move(comments)}};
    return document.dump();
  }();
  return text;
}

std::string member_name(int i) {
  return "member-" + std::to_string(100000 + i);
}

// {"member-100000":"v1",...}: 60,000 members in about 1 MiB.
const std::string& wide_object_text() {
  static const std::string text = [] {
    std::string out = "{";
    for (int i = 0; i < kWideMembers; ++i) {
      if (i > 0) out += ',';
      out += '"';
      out += member_name(i);
      out += "\":\"v";
      out += std::to_string(i % 10);
      out += '"';
    }
    return out + "}";
  }();
  return text;
}

// ["member-100000:v1",...]: the same strings as one array, about the same size.
const std::string& string_array_text() {
  static const std::string text = [] {
    std::string out = "[";
    for (int i = 0; i < kWideMembers; ++i) {
      if (i > 0) out += ',';
      out += '"';
      out += member_name(i);
      out += "::v";
      out += std::to_string(i % 10);
      out += '"';
    }
    return out + "]";
  }();
  return text;
}

void parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto value = quorvel::json::parse(text);
    if (!value) {
      state.SkipWithError("the benchmark's JSON text does not parse");
      return;
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void write(benchmark::State& state, const std::string& text) {
  const Json value = *quorvel::json::parse(text);
  for (auto _ : state) {
    std::string out = quorvel::json::write_compact(value);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseReviewDocument(benchmark::State& s) {
  parse(s, review_document_text());
}
void BM_WriteReviewDocument(benchmark::State& s) {
  write(s, review_document_text());
}
void BM_ParseWideObject(benchmark::State& s) {
  parse(s, wide_object_text());
}
void BM_ParseStringArray(benchmark::State& s) {
  parse(s, string_array_text());
}
void BM_WriteWideObject(benchmark::State& s) {
  write(s, wide_object_text());
}

// Every member of the wide object looked up by name once.
void BM_LookUpEveryMember(benchmark::State& state) {
  const Json value = *quorvel::json::parse(wide_object_text());
  std::vector<std::string> names;
  for (int i = 0; i < kWideMembers; ++i) names.push_back(member_name(i));
  for (auto _ : state) {
    std::size_t found = 0;
    for (const std::string& name : names) found += value.contains(name);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kWideMembers);
}

BENCHMARK(BM_ParseReviewDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteReviewDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseWideObject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseStringArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteWideObject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookUpEveryMember)->Unit(benchmark::kMillisecond);

}  // namespace
