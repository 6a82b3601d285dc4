#include "std_streams.h"

#include <string>

#include "platform/platform.h"

namespace quorvel {

bool write_out(std::string_view text) {
  return platform::write_all(platform::StdStream::kOutput, text).has_value();
}

void write_error_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  // Nothing sensible is left to do when standard error itself fails.
  (void)platform::write_all(platform::StdStream::kError, text);
}

}  // namespace quorvel
