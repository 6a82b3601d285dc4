#include "install/options.h"

#include <algorithm>
#include <string_view>

#include "text/quoted.h"
#include "text/white_space.h"

namespace quorvel::install {
namespace {

// The pieces of a comma-separated value, each without the white space around it; empty ones
// are kept (an empty value is one empty piece).
std::vector<std::string_view> comma_pieces(std::string_view value) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    pieces.push_back(text::trim_white_space(value.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) return pieces;
    start = comma + 1;
  }
}

std::expected<std::vector<BrowserSpec>, std::string> parse_browser_list(std::string_view value) {
  std::vector<BrowserSpec> rows;
  for (const std::string_view piece : comma_pieces(value)) {
    if (piece == "all") {
      // Whatever follows "all" is not looked at.
      return std::vector<BrowserSpec>(kSupportedBrowsers.begin(), kSupportedBrowsers.end());
    }
    if (piece.empty()) continue;
    const BrowserSpec* spec = find_browser(piece);
    if (spec == nullptr) {
      return std::unexpected("unsupported browser " + text::quoted(piece) +
                             "; use chrome, edge, brave, chromium or all");
    }
    if (std::ranges::find(rows, *spec) == rows.end()) rows.push_back(*spec);
  }
  if (rows.empty()) return std::unexpected("no browser selected");
  return rows;
}

// One --extension-id value: itself, or the non-empty pieces of a comma-separated list.
void append_extension_ids(std::vector<std::string>& ids, std::string_view value) {
  if (value.find(',') == std::string_view::npos) {
    ids.emplace_back(value);
    return;
  }
  for (const std::string_view piece : comma_pieces(value)) {
    if (!piece.empty()) ids.emplace_back(piece);
  }
}

}  // namespace

std::expected<HostOptions, std::string> parse_host_options(std::span<const std::string> args) {
  HostOptions options;
  for (std::size_t pos = 0; pos < args.size(); pos += 2) {
    const std::string& name = args[pos];
    const bool has_value = pos + 1 < args.size();
    if (name == "--extension-id") {
      if (!has_value) return std::unexpected("--extension-id needs a value");
      append_extension_ids(options.extension_ids, args[pos + 1]);
    } else if (name == "--browser") {
      if (!has_value) return std::unexpected("--browser needs a value");
      auto rows = parse_browser_list(args[pos + 1]);
      if (!rows) return std::unexpected(std::move(rows.error()));
      options.browsers = std::move(*rows);
    } else if (name == "--scope") {
      if (!has_value) return std::unexpected("--scope needs a value");
      const std::string& scope = args[pos + 1];
      if (scope == "user") {
        options.scope = Scope::kUser;
      } else if (scope == "machine") {
        options.scope = Scope::kMachine;
      } else {
        return std::unexpected("unsupported scope " + text::quoted(scope) +
                               "; use user or machine");
      }
    } else {
      return std::unexpected("unknown option " + name);
    }
  }
  return options;
}

}  // namespace quorvel::install
