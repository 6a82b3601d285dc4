/*
 * Checks the embedded skill document and what is derived from it: its front matter, its digest and
 * the JSON entries that describe or deliver it. The document's bytes are pinned first, by size,
 * line ends and opening lines, because the digest and the size in the entries depend on them. The
 * front matter reader is then run on small documents, one rule each. Lookups by URI must return
 * the same descriptor and text as the direct calls, and nothing for a URI that differs at all.
 */
#include "mcp/skills/skill.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace quorvel::mcp {
namespace {

// Shared by the checks of the stored text, the front matter and the payloads, so a new wording in
// the document needs a change here as well.
constexpr std::string_view kDescription =
    "Review Quorvel documents and propose changes using the available Quorvel tools.";

// The lines of `text`, each without its CR LF; fails the test on any other line end.
std::vector<std::string> crlf_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Ends once the last feed is consumed, so a text that ends in CR LF yields no extra empty line.
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      ADD_FAILURE() << "last line has no line feed";
      break;
    }
    // The first condition keeps a bare feed from looking at the byte before its own line, or
    // before the start of the text.
    EXPECT_TRUE(feed > start && text[feed - 1] == '\r') << "line " << lines.size() + 1;
    const std::string_view line = text.substr(start, feed - start);
    // The first carriage return must also be the last character. In "a\rb\r" it is found at 1
    // instead of 3, so a stray one inside the line fails.
    EXPECT_EQ(line.find('\r'), line.size() - 1) << "line " << lines.size() + 1;
    lines.emplace_back(line.substr(0, line.size() - 1));
    start = feed + 1;
  }
  return lines;
}

TEST(SkillDocument, StoredByteForByteWithCrLf) {
  const std::string_view document = skill_document();
  // Counts bytes including the carriage returns; an edit to the document that changes its length
  // must update this number.
  EXPECT_EQ(document.size(), 1508u);
  ASSERT_TRUE(document.ends_with("\r\n"));

  const std::vector<std::string> lines = crlf_lines(document);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "---");
  EXPECT_EQ(lines[1], "name: quorvel-review");
  EXPECT_EQ(lines[2], "description: " + std::string(kDescription));
  EXPECT_EQ(lines[3], "---");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "# Quorvel document collaboration");
  EXPECT_EQ(lines[6], "");
  for (std::size_t i = 7; i < lines.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_TRUE(lines[i].starts_with("- "));
  }
}

TEST(SkillDocument, FrontMatterOfTheStoredDocument) {
  const FrontMatter front = read_front_matter(skill_document());
  EXPECT_EQ(front.name, kSkillName);
  EXPECT_EQ(front.description, kDescription);
}

// Absent values are expected as empty strings, so a missing key and an empty value look alike in
// the result.
TEST(FrontMatter, ReadingRules) {
  struct Case {
    std::string_view name, document, want_name, want_description;
  };
  // Together the rows fix these rules: a fence is a line that equals --- once trimmed, a key must
  // start its line unindented, and a value is trimmed of ASCII and Unicode blanks. With "----"
  // first, name: x still stands before the first real fence and is skipped, so the result is a.
  const Case kCases[] = {
      {"plain", "---\nname: a\ndescription: b c\n---\n", "a", "b c"},
      {"crlf line ends", "---\r\nname: a\r\ndescription: b\r\n---\r\n", "a", "b"},
      {"no front matter", "# Title\nname: a\ndescription: b\n", "", ""},
      {"empty document", "", "", ""},
      {"indented key is not read", "---\n name: a\n\tdescription: b\n---\n", "", ""},
      {"blanks around the value", "---\nname:   a b  \ndescription:\tb\t\n---\n", "a b", "b"},
      {"unicode blanks around the value", "---\nname:\u00a0a\u3000\n---\n", "a", ""},
      {"no blank after the colon", "---\nname:a\n---\n", "a", ""},
      {"empty value", "---\nname:\n---\n", "", ""},
      {"text before the first fence is skipped", "name: x\nintro\n---\nname: a\n---\n", "a", ""},
      {"later key replaces", "---\nname: a\nname: b\ndescription: c\ndescription: d\n---\n", "b",
       "d"},
      {"reading stops at the second fence", "---\nname: a\n---\nname: b\n---\nname: c\n", "a", ""},
      {"fence with blanks around it", "  ---  \nname: a\n\t---\nname: b\n", "a", ""},
      {"unclosed front matter reads to the end", "---\nname: a\ndescription: b", "a", "b"},
      {"fence needs three dashes exactly", "----\nname: x\n---\nname: a\n---\n", "a", ""},
      {"key is case-sensitive", "---\nName: x\nDESCRIPTION: y\n---\n", "", ""},
      {"other keys are ignored", "---\nnames: x\ntitle: y\nname: a\n---\n", "a", ""},
      {"value keeps inner colons", "---\ndescription: a: b\n---\n", "", "a: b"},
      {"lone carriage return is white space", "---\r\nname: a\r", "a", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const FrontMatter front = read_front_matter(c.document);
    EXPECT_EQ(front.name, c.want_name);
    EXPECT_EQ(front.description, c.want_description);
  }
}

TEST(SkillDigest, Sha256OfTheExactBytes) {
  // The published SHA-256 values for "abc" and for empty input, which check the hashing
  // independently of the document.
  EXPECT_EQ(skill_digest("abc"),
            "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(skill_digest(""),
            "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  const std::string document(skill_document());
  const std::string digest = skill_digest(document);
  // Seven characters for "sha256:" and 64 for 32 bytes in hexadecimal.
  EXPECT_EQ(digest.size(), 7u + 64u);
  // Starts at 7 because the prefix itself has letters outside the hexadecimal digits. Capital
  // digits would fail.
  EXPECT_EQ(digest.find_first_not_of("0123456789abcdef", 7), std::string::npos);

  std::string changed = document;
  // Flips one bit in the middle and leaves the length as it was, so only the content can make the
  // digest differ.
  changed[changed.size() / 2] ^= 0x01;
  EXPECT_NE(skill_digest(changed), digest);

  // Carriage returns are part of what is hashed.
  std::string without_cr;
  // Drops one carriage return for each of the 14 lines, which leaves 1494 of the 1508 bytes.
  for (const char c : document) {
    if (c != '\r') without_cr += c;
  }
  EXPECT_NE(skill_digest(without_cr), digest);
}

// The expected texts are put together by hand, so member order is checked too. The description is
// inserted without JSON escaping, which works as long as it holds no quote or backslash.
TEST(SkillPayloads, MembersInOrder) {
  const std::string_view document = skill_document();
  const std::string size = std::to_string(document.size());
  const std::string description(kDescription);

  std::string descriptor = R"({"uri":"skill://quorvel-review/SKILL.md",)";
  descriptor += R"("frontmatter":{"name":"quorvel-review","description":")" + description + "\"},";
  descriptor += R"("resources":[{"uri":"skill://quorvel-review/SKILL.md",)";
  // The size goes in without quotes because it must be served as a number.
  descriptor += R"("digest":")" + skill_digest(document) + R"(","size":)" + size + "}]}";
  EXPECT_EQ(json::write_compact(skill_descriptor()), descriptor);

  EXPECT_EQ(json::write_compact(skill_resource_entry()),
            R"({"uri":"skill://quorvel-review/SKILL.md","name":"quorvel-review","description":")" +
                description + R"(","mimeType":"text/markdown","size":)" + size + "}");

  const Json contents = skill_contents_entry();
  // Only the beginning is compared as text, since the document's line ends are escaped in the
  // output. The decoded member is compared with the whole document afterwards.
  EXPECT_TRUE(json::write_compact(contents).starts_with(
      R"({"uri":"skill://quorvel-review/SKILL.md","mimeType":"text/markdown","text":")"));
  EXPECT_EQ(contents["text"].get<std::string>(), document);
}

TEST(SkillLookup, OnlyTheExactUri) {
  const auto skill = get_skill("skill://quorvel-review/SKILL.md");
  ASSERT_TRUE(skill.has_value());
  EXPECT_EQ(*skill, skill_descriptor());
  const auto resource = read_resource("skill://quorvel-review/SKILL.md");
  ASSERT_TRUE(resource.has_value());
  EXPECT_EQ((*resource)["text"].get<std::string>(), skill_document());

  // Each entry differs from the real URI in one respect, such as a final slash, letter case, a cut
  // end or a blank. Even the scheme must match in case, so the URI is compared as plain text
  // without normalization.
  for (const std::string_view uri :
       {"", "skill://quorvel-review/SKILL.md/", "skill://quorvel-review/skill.md",
        "SKILL://quorvel-review/SKILL.md", "skill://Quorvel-Review/SKILL.md",
        "skill://quorvel-review/", "skill://quorvel-review", " skill://quorvel-review/SKILL.md",
        "skill://quorvel-review/SKILL.md ", "quorvel-review"}) {
    SCOPED_TRACE(uri);
    EXPECT_FALSE(get_skill(uri).has_value());
    EXPECT_FALSE(read_resource(uri).has_value());
  }
}

}  // namespace
}  // namespace quorvel::mcp
