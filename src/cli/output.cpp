#include "cli/output.h"

#include <string>

#include "platform/platform.h"

namespace quorvel::cli {

bool write_out(std::string_view text) {
  return platform::write_all(platform::StdStream::kOutput, text).has_value();
}

void write_error_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  // Nothing sensible is left to do when standard error itself fails.
  (void)platform::write_all(platform::StdStream::kError, text);
}

int role_unavailable(std::string_view role) {
  write_error_line("quorvel-companion: " + std::string(role) +
                   " is not available in this build.");
  return 1;
}

}  // namespace quorvel::cli
