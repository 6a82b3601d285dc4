// The sandbox's space without processes: UTF-16 positions, what a change does to the
// suggestions and comments anchored in a document, and the console's word splitting.
#include <gtest/gtest.h>

#include "console.h"
#include "operation_log.h"
#include "space.h"

namespace quorvel::sandbox {
namespace {

TEST(SandboxUtf16, PositionsAndRanges) {
  const std::string text =
      "a\xF0\x9F\x98\x80"
      "b";  // a😀b: units a=0, 😀=1..3, b=3
  struct Case {
    std::uint64_t from, to;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {0, 1, "a"},          {1, 3, "\xF0\x9F\x98\x80"}, {3, 4, "b"},          {4, 4, ""},
      {0, 2, std::nullopt}, {2, 4, std::nullopt},       {0, 5, std::nullopt}, {3, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
    const auto got = text_at(text, {c.from, c.to});
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.want);
  }
  EXPECT_EQ(find_units(text, "b"), (Range{3, 4}));
}

TEST(SandboxUtf16, MappingThroughAChange) {
  struct Case {
    const char* name;
    Range range, changed;
    std::uint64_t units;
    std::optional<Range> want;
  };
  const Case cases[] = {
      {"before, touching", {2, 5}, {5, 8}, 1, Range{2, 5}},
      {"after, touching", {8, 9}, {5, 8}, 1, Range{6, 7}},
      {"after a growth", {10, 12}, {5, 8}, 7, Range{14, 16}},
      {"overlapping", {4, 6}, {5, 8}, 1, std::nullopt},
      {"inside", {6, 7}, {5, 8}, 1, std::nullopt},
      {"insertion at the start of a change", {5, 5}, {5, 8}, 1, Range{5, 5}},
      {"around an insertion", {4, 6}, {5, 5}, 3, std::nullopt},
      {"after an insertion at its start", {5, 6}, {5, 5}, 3, Range{8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(map_through(c.range, c.changed, c.units), c.want);
  }
}

Proposal item(std::uint64_t from, std::uint64_t to, std::string expected, std::string replacement) {
  Proposal p;
  p.range = {from, to};
  p.expected = std::move(expected);
  p.replacement = std::move(replacement);
  return p;
}

class SandboxReview : public ::testing::Test {
 protected:
  SandboxReview() : doc_(space_.add_document("Doc.md", std::nullopt, "one two three four").id) {}

  std::uint64_t propose(std::uint64_t from, std::uint64_t to, std::string expected,
                        std::string replacement) {
    const auto stored =
        space_.propose({doc_,
                        space_.document(doc_)->version,
                        {item(from, to, std::move(expected), std::move(replacement))},
                        {}});
    EXPECT_TRUE(stored.has_value()) << stored.error().message;
    return stored ? stored->front() : 0;
  }
  const Suggestion& suggestion(std::uint64_t id) { return *space_.suggestion(id); }

  Space space_;
  std::string doc_;
};

TEST_F(SandboxReview, AcceptingCarriesTheOthersThroughTheChange) {
  const std::uint64_t before = propose(0, 3, "one", "1");
  const std::uint64_t chosen = propose(4, 7, "two", "TWO 2");
  const std::uint64_t insertion = propose(7, 7, "", "!");  // right at the end of the change
  const std::uint64_t after = propose(14, 18, "four", "4");
  ASSERT_TRUE(space_.accept(chosen));
  EXPECT_EQ(space_.document(doc_)->content, "one TWO 2 three four");
  EXPECT_EQ(space_.document(doc_)->version, 2u);
  EXPECT_EQ(suggestion(before).range, (Range{0, 3}));
  EXPECT_EQ(suggestion(insertion).range, (Range{9, 9}));
  EXPECT_EQ(suggestion(after).range, (Range{16, 20}));
  // They still apply: accepting them in any order gives the text all of them meant.
  ASSERT_TRUE(space_.accept(after));
  ASSERT_TRUE(space_.accept(insertion));
  ASSERT_TRUE(space_.accept(before));
  EXPECT_EQ(space_.document(doc_)->content, "1 TWO 2! three 4");
}

TEST_F(SandboxReview, AnEditUnderASuggestionConflictsIt) {
  const std::uint64_t hit = propose(8, 13, "three", "3");
  const std::uint64_t spared = propose(14, 18, "four", "4");
  ASSERT_TRUE(space_.add_comment(doc_, "three", "Why three?"));
  const auto change = space_.edit(doc_, "two three", "2 3");
  ASSERT_TRUE(change);
  EXPECT_EQ(change->conflicted, std::vector<std::uint64_t>{hit});
  EXPECT_EQ(suggestion(hit).status, "conflicted");
  EXPECT_EQ(suggestion(spared).range, (Range{8, 12}));
  const Comment& comment = space_.document(doc_)->comments[0];
  EXPECT_TRUE(comment.stale);
  EXPECT_EQ(comment.anchor, (Range{4, 7}));  // grown over what replaced its text
  // A conflicted suggestion cannot be accepted any more.
  EXPECT_EQ(space_.accept(hit).error().code, wire::ErrorCode::kDecisionConflict);
}

TEST_F(SandboxReview, ABatchIsStoredWholeOrNotAtAll) {
  const std::uint64_t version = space_.document(doc_)->version;
  const auto refused =
      space_.propose({doc_, version, {item(0, 3, "one", "1"), item(4, 7, "TWO", "2")}, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, wire::ErrorCode::kAnchorStale);
  EXPECT_TRUE(space_.suggestions().empty());
  // Two insertions at one point overlap: nothing would say which comes first.
  const auto twice =
      space_.propose({doc_, version, {item(3, 3, "", "x"), item(3, 3, "", "y")}, {}});
  EXPECT_EQ(twice.error().code, wire::ErrorCode::kOverlappingSuggestion);
}

TEST(SandboxOperations, ReplayOnlyTheSameRequest) {
  OperationLog log;
  const Json request = {{"a", 1}};
  ASSERT_FALSE(log.replay("m", request, {"x"}).value());
  log.record("m", request, {"x"}, Json{{"answer", 1}});
  EXPECT_EQ(log.replay("m", request, {"x"}).value(), Json({{"answer", 1}}));
  EXPECT_EQ(log.replay("m", Json{{"a", 2}}, {"x"}).error().code,
            wire::ErrorCode::kOperationIdConflict);
  EXPECT_EQ(log.replay("other", request, {"x"}).error().code,
            wire::ErrorCode::kOperationIdConflict);
  EXPECT_EQ(log.replay("m", request, {"y", "y"}).error().code,
            wire::ErrorCode::kOperationIdConflict);
}

TEST(SandboxConsole, SplitsWords) {
  struct Case {
    const char* line;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"accept 3", {"accept", "3"}},
      {"  show   Handbook/Onboarding.md  ", {"show", "Handbook/Onboarding.md"}},
      {R"(comment "A B.md" "" "say \"hi\" \\ bye")",
       {"comment", "A B.md", "", R"(say "hi" \ bye)"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(split_words(c.line).value(), c.want);
  }
  EXPECT_FALSE(split_words(R"(edit "open)"));
}

}  // namespace
}  // namespace quorvel::sandbox
