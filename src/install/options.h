// The options of install-host, repair-host and uninstall-host. Checks the shape of the
// command line and the browser names only; extension IDs are checked by the writer.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "install/browsers.h"

namespace quorvel::install {

struct HostOptions {
  // Every --extension-id value, in order, exactly as given.
  std::vector<std::string> extension_ids;
  // The last --browser list: non-empty, no row twice, in the order first named. Absent when
  // --browser was not given.
  std::optional<std::vector<BrowserSpec>> browsers;
};

// `args` follow the command word (valid UTF-8). The error is one line without a line feed.
[[nodiscard]] std::expected<HostOptions, std::string> parse_host_options(
    std::span<const std::string> args);

}  // namespace quorvel::install
