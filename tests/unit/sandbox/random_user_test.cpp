// The sandbox's random user: every command it types is one the console takes and carries out,
// whatever the documents hold (quotes, backslashes, every script, astral characters).
#include <gtest/gtest.h>

#include <map>

#include "console.h"
#include "random_user.h"
#include "text/utf8.h"

namespace quorvel::sandbox {
namespace {

TEST(SandboxConsole, QuotedWordsSplitBackWhole) {
  const std::string words[] = {"",         "plain", "two words",  R"(say "hi")", R"(back\slash)",
                               R"(ends\)", "\"",    "déjà 𐐷 数据"};
  for (const std::string& word : words) {
    SCOPED_TRACE(word);
    EXPECT_EQ(split_words("edit " + quote_word(word)).value(),
              (std::vector<std::string>{"edit", word}));
  }
}

// Content that makes quoting and cutting hard: quotes, backslashes, line ends, combining marks
// and characters outside the Basic Multilingual Plane.
Space tricky_space() {
  Space space;
  space.add_document("A.md", std::nullopt,
                     "# \"Quoted\" \\ back\\slash\nשָׁלוֹם עולם 😀 𐐷𐐸\r\nदेवनागरी e\xCC\x81 数据\n\n");
  space.add_document("B.md", std::nullopt, "x");
  return space;
}

TEST(SandboxRandomUser, EveryCommandIsCarriedOut) {
  Extension extension(tricky_space());
  const std::string doc = extension.with_space([](Space& s) { return s.documents()[0].id; });
  std::mt19937_64 random(7);
  std::map<std::string, int> seen;
  for (int i = 0; i < 400; ++i) {
    // Keep suggestions pending so that decisions come up too.
    extension.with_space([&](Space& s) {
      const Document& d = *s.document(doc);
      ProposalRequest request{doc, d.version, {}, std::nullopt};
      request.items.push_back(Proposal{.range = {0, 1},
                                       .expected = "#",
                                       .replacement = "##",
                                       .operation_id = {},
                                       .author = {},
                                       .explanation = {}});
      (void)s.propose(request);  // refused when one is pending there already or "#" was edited away
    });
    const auto command =
        extension.with_space([&](Space& s) { return random_user_command(s, random); });
    ASSERT_TRUE(command);
    SCOPED_TRACE(*command);
    const auto words = split_words(*command);
    ASSERT_TRUE(words) << words.error();
    ++seen[words->front()];
    if (words->front() == "edit") {
      ASSERT_EQ(words->size(), 4u);
      const std::string& old_text = (*words)[2];
      EXPECT_FALSE(old_text.empty());
      EXPECT_EQ(old_text.find_first_of("\r\n"), std::string::npos);
      EXPECT_TRUE(text::is_valid_utf8(old_text));
    }
    const ConsoleReply reply = run_command(extension, *command);
    // Every action is one the console carries out and logs.
    EXPECT_TRUE(reply.log) << reply.output;
  }
  for (const char* kind : {"accept", "reject", "edit", "comment"}) EXPECT_GT(seen[kind], 0) << kind;
}

TEST(SandboxRandomUser, DecidesOnlyPendingSuggestionsAndNeedsADocument) {
  std::mt19937_64 random(1);
  EXPECT_FALSE(random_user_command(Space(), random));
  const Space space = tricky_space();
  for (int i = 0; i < 100; ++i) {
    const std::string command = random_user_command(space, random).value();
    EXPECT_FALSE(command.starts_with("accept") || command.starts_with("reject")) << command;
  }
}

}  // namespace
}  // namespace quorvel::sandbox
