#include "install/options.h"

#include <algorithm>
#include <string_view>

#include "text/quoted.h"
#include "text/white_space.h"

namespace quorvel::install {
namespace {

std::expected<std::vector<BrowserSpec>, std::string> parse_browser_list(std::string_view value) {
  std::vector<BrowserSpec> rows;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    const std::string_view piece = text::trim_white_space(value.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (piece == "all") {
      // Whatever follows "all" is not looked at.
      return std::vector<BrowserSpec>(kSupportedBrowsers.begin(), kSupportedBrowsers.end());
    }
    if (!piece.empty()) {
      const BrowserSpec* spec = find_browser(piece);
      if (spec == nullptr) {
        return std::unexpected("unsupported browser " + text::quoted(piece) +
                               "; use chrome, edge, brave, chromium or all");
      }
      if (std::ranges::find(rows, *spec) == rows.end()) rows.push_back(*spec);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (rows.empty()) return std::unexpected("no browser selected");
  return rows;
}

}  // namespace

std::expected<HostOptions, std::string> parse_host_options(std::span<const std::string> args) {
  HostOptions options;
  for (std::size_t pos = 0; pos < args.size(); pos += 2) {
    const std::string& name = args[pos];
    const bool has_value = pos + 1 < args.size();
    if (name == "--extension-id") {
      if (!has_value) return std::unexpected("--extension-id needs a value");
      options.extension_ids.push_back(args[pos + 1]);
    } else if (name == "--browser") {
      if (!has_value) return std::unexpected("--browser needs a value");
      auto rows = parse_browser_list(args[pos + 1]);
      if (!rows) return std::unexpected(std::move(rows.error()));
      options.browsers = std::move(*rows);
    } else {
      return std::unexpected("unknown option " + name);
    }
  }
  return options;
}

}  // namespace quorvel::install
