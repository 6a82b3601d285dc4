// The "quorvel-review" skill: one Markdown document with front matter, built into the
// program byte for byte (CR LF line ends included), and the payloads that the skills and
// resources methods serve.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace quorvel::mcp {

inline constexpr std::string_view kSkillName = "quorvel-review";
inline constexpr std::string_view kSkillUri = "skill://quorvel-review/SKILL.md";
inline constexpr std::string_view kSkillMimeType = "text/markdown";

// The stored document, exactly.
[[nodiscard]] std::string_view skill_document();

struct FrontMatter {
  std::string name;
  std::string description;
};
// Reads "name:" and "description:" between the first two "---" lines.
[[nodiscard]] FrontMatter read_front_matter(std::string_view document);

// "sha256:" and the lower-case hex SHA-256 of the document's bytes.
[[nodiscard]] std::string skill_digest(std::string_view document);

// Payloads, members in the order that agents see.
[[nodiscard]] Json skill_descriptor();
[[nodiscard]] Json skill_resource_entry();
[[nodiscard]] Json skill_contents_entry();

// The descriptor or the contents entry when `uri` is the skill URI byte for byte.
[[nodiscard]] std::optional<Json> get_skill(std::string_view uri);
[[nodiscard]] std::optional<Json> read_resource(std::string_view uri);

}  // namespace quorvel::mcp
