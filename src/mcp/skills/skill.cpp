/*
 * Serves the one skill document built into the program, as a descriptor, as a resource list entry
 * and as full contents. All three take the document from skill_document(), so the size and digest
 * announced describe the same bytes that are later handed out. The name and description come from
 * the document's own front matter, which is read again on each call. The two lookups by URI answer
 * for a single fixed URI and give nullopt for others.
 */
#include "mcp/skills/skill.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/platform.h"
#include "text/hex.h"
#include "text/white_space.h"

namespace quorvel::embedded {
extern const std::string_view kSkillMarkdown;
}  // namespace quorvel::embedded

namespace quorvel::mcp {
namespace {

constexpr std::string_view kFence = "---";
constexpr std::string_view kNameKey = "name:";
constexpr std::string_view kDescriptionKey = "description:";

}  // namespace

std::string_view skill_document() {
  return embedded::kSkillMarkdown;
}

// Scans line by line for the block between two "---" lines. Keys before the first fence are
// ignored, a repeated key keeps its last value and a missing one leaves its field as it was
// constructed. Without a closing fence, the scan runs to the end of the document.
FrontMatter read_front_matter(std::string_view document) {
  FrontMatter front;
  bool inside = false;
  std::size_t start = 0;
  // After a final line feed, `start` equals the size. That gives one last empty line, in which
  // find() returns npos and the loop ends.
  while (start <= document.size()) {
    const std::size_t feed = document.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? document.size() : feed;
    std::string_view line = document.substr(start, end - start);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

    if (text::trim_white_space(line) == kFence) {
      if (inside) break;
      inside = true;
    } else if (inside) {
      // Keys count only at the very start of the line: an indented key is something else.
      if (line.starts_with(kNameKey)) {
        // The colon is part of the key, so "names: x" does not match, and "name:  Foo " gives
        // "Foo".
        front.name = text::trim_white_space(line.substr(kNameKey.size()));
      } else if (line.starts_with(kDescriptionKey)) {
        front.description = text::trim_white_space(line.substr(kDescriptionKey.size()));
      }
    }
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return front;
}

// Hashes the document's raw bytes, line ends included, so a change of line ends alone changes the
// digest.
std::string skill_digest(std::string_view document) {
  const platform::Sha256Digest digest = platform::sha256(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(document.data()), document.size()));
  return "sha256:" + text::hex_of_bytes(digest);
}

Json skill_descriptor() {
  const std::string_view document = skill_document();
  const FrontMatter front = read_front_matter(document);
  Json frontmatter = Json::object();
  frontmatter["name"] = front.name;
  frontmatter["description"] = front.description;
  Json file = Json::object();
  file["uri"] = kSkillUri;
  file["digest"] = skill_digest(document);
  file["size"] = static_cast<std::uint64_t>(document.size());
  Json descriptor = Json::object();
  descriptor["uri"] = kSkillUri;
  descriptor["frontmatter"] = std::move(frontmatter);
  descriptor["resources"] = Json::array();
  descriptor["resources"].push_back(std::move(file));
  return descriptor;
}

// Unlike the descriptor, this puts name and description at the top level, adds the MIME type and
// carries no digest.
Json skill_resource_entry() {
  const std::string_view document = skill_document();
  const FrontMatter front = read_front_matter(document);
  Json entry = Json::object();
  entry["uri"] = kSkillUri;
  entry["name"] = front.name;
  entry["description"] = front.description;
  entry["mimeType"] = kSkillMimeType;
  entry["size"] = static_cast<std::uint64_t>(document.size());
  return entry;
}

Json skill_contents_entry() {
  Json entry = Json::object();
  entry["uri"] = kSkillUri;
  entry["mimeType"] = kSkillMimeType;
  entry["text"] = skill_document();
  return entry;
}

// The match is exact, byte for byte. The server turns nullopt into an "is not a known skill"
// error.
std::optional<Json> get_skill(std::string_view uri) {
  if (uri != kSkillUri) return std::nullopt;
  return skill_descriptor();
}

std::optional<Json> read_resource(std::string_view uri) {
  if (uri != kSkillUri) return std::nullopt;
  return skill_contents_entry();
}

}  // namespace quorvel::mcp
