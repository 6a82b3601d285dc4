// The options of install-host, repair-host and uninstall-host. Checks the shape of the
// command line, the browser names and the scope only; extension IDs are checked by the writer.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "install/browsers.h"
#include "install/rules.h"

namespace quorvel::install {

struct HostOptions {
  // Every --extension-id value, in order, exactly as given. A value that holds a comma is a
  // list (an ID never holds one, and an installer passes its property as one value): it is
  // split there, white space around each piece is dropped and empty pieces are skipped.
  std::vector<std::string> extension_ids;
  // The last --browser list: non-empty, no row twice, in the order first named. Absent when
  // --browser was not given.
  std::optional<std::vector<BrowserSpec>> browsers;
  // The last --scope.
  Scope scope = Scope::kUser;
};

// `args` follow the command word (valid UTF-8). The error is one line without a line feed.
[[nodiscard]] std::expected<HostOptions, std::string> parse_host_options(
    std::span<const std::string> args);

}  // namespace quorvel::install
