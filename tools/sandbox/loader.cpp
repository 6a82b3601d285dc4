#include "loader.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "text/utf8.h"

namespace quorvel::sandbox {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSideFolder = ".quorvel";
constexpr std::string_view kInstructionsSuffix = ".instructions.md";
constexpr std::string_view kCommentsSuffix = ".comments.json";

// A file's last line end is not part of an instruction text.
std::string without_trailing_space(std::string_view text) {
  const auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

class Loader {
 public:
  Loader(const fs::path& root, const Warn& warn) : root_(root), warn_(warn) {}

  Space run() {
    if (auto global = read_text(root_ / kSideFolder / "instructions.md", /*optional=*/true)) {
      space_.set_global_instructions(without_trailing_space(*global));
    }
    load_folder(root_, std::nullopt);
    return std::move(space_);
  }

 private:
  std::string shown(const fs::path& path) const {
    return path.lexically_relative(root_).generic_string();
  }

  // The file as UTF-8 text without a byte-order mark; nullopt (with a warning, unless the
  // file is optional and simply absent) when it cannot be used.
  std::optional<std::string> read_text(const fs::path& path, bool optional = false) {
    std::error_code error;
    if (optional && !fs::exists(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
      warn_("skipped " + shown(path) + ": cannot open it");
      return std::nullopt;
    }
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
      warn_("skipped " + shown(path) + ": cannot read it");
      return std::nullopt;
    }
    if (!text::is_valid_utf8(bytes)) {
      warn_("skipped " + shown(path) + ": not valid UTF-8");
      return std::nullopt;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    return bytes;
  }

  std::vector<fs::directory_entry> entries(const fs::path& folder) {
    std::vector<fs::directory_entry> found;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
      warn_("skipped " + shown(folder) + "/: " + error.message());
      return found;
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
      if (error) {
        warn_("stopped reading " + shown(folder) + "/: " + error.message());
        break;
      }
      found.push_back(*it);
    }
    std::ranges::sort(found, {},
                      [](const fs::directory_entry& e) { return e.path().filename().string(); });
    return found;
  }

  void load_folder(const fs::path& folder, const std::optional<std::string>& folder_id) {
    std::vector<std::pair<std::string, Document*>> loaded;  // file stem, document
    for (const fs::directory_entry& entry : entries(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".")) continue;
      std::error_code error;
      if (!text::is_valid_utf8(name)) {
        warn_("skipped " + shown(entry.path()) + ": its name is not valid UTF-8");
        continue;
      }
      // A linked folder could lead back up the tree; only real folders are walked.
      if (entry.is_directory(error) && entry.is_symlink(error)) {
        warn_("skipped " + shown(entry.path()) + "/: linked folders are not followed");
      } else if (entry.is_directory(error)) {
        const Folder& added = space_.add_folder(name, folder_id);
        load_folder(entry.path(), added.id);
      } else if (name.ends_with(".md")) {
        if (auto content = read_text(entry.path())) {
          loaded.emplace_back(name.substr(0, name.size() - 3),
                              &space_.add_document(name, folder_id, std::move(*content)));
        }
      }
    }
    load_side_files(folder, loaded);
  }

  void load_side_files(const fs::path& folder,
                       const std::vector<std::pair<std::string, Document*>>& loaded) {
    const fs::path side = folder / kSideFolder;
    std::error_code error;
    if (!fs::is_directory(side, error)) return;
    for (const fs::directory_entry& entry : entries(side)) {
      const std::string name = entry.path().filename().string();
      if (folder == root_ && name == "instructions.md") continue;
      const auto owner = [&](std::string_view suffix) -> Document* {
        if (!name.ends_with(suffix)) return nullptr;
        const std::string stem = name.substr(0, name.size() - suffix.size());
        const auto it = std::ranges::find(loaded, stem, &std::pair<std::string, Document*>::first);
        return it == loaded.end() ? nullptr : it->second;
      };
      if (Document* document = owner(kInstructionsSuffix)) {
        if (auto text = read_text(entry.path()))
          document->instructions = without_trailing_space(*text);
      } else if (Document* commented = owner(kCommentsSuffix)) {
        load_comments(entry.path(), *commented);
      } else {
        warn_("ignored " + shown(entry.path()) + ": it belongs to no document of its folder");
      }
    }
  }

  void load_comments(const fs::path& path, const Document& document) {
    const auto text = read_text(path);
    if (!text) return;
    const auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_array()) {
      warn_("skipped " + shown(path) + ": not a JSON array of {\"quote\", \"body\"} objects");
      return;
    }
    for (const Json& item : *parsed) {
      const bool valid = item.is_object() && item.contains("body") && item["body"].is_string() &&
                         (!item.contains("quote") || item["quote"].is_string());
      if (!valid) {
        warn_("skipped a comment in " + shown(path) + ": it needs a string \"body\"");
        continue;
      }
      const auto added = space_.add_comment(document.id, item.value("quote", std::string()),
                                            item["body"].get<std::string>());
      if (!added) warn_("skipped a comment in " + shown(path) + ": " + added.error().message);
    }
  }

  fs::path root_;
  const Warn& warn_;
  Space space_;
};

}  // namespace

std::expected<Space, std::string> load_space(const fs::path& root, const Warn& warn) {
  std::error_code error;
  if (!fs::is_directory(root, error)) {
    return std::unexpected(root.string() + " is not a folder" +
                           (error ? ": " + error.message() : std::string()));
  }
  return Loader(root, warn).run();
}

}  // namespace quorvel::sandbox
