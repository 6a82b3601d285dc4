#include "platform/std_streams.h"

#include <string>

#include "platform/platform.h"

namespace quorvel::platform {

bool write_out(std::string_view text) {
  return write_all(StdStream::kOutput, text).has_value();
}

void write_error_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  // Nothing sensible is left to do when standard error itself fails.
  (void)write_all(StdStream::kError, text);
}

}  // namespace quorvel::platform
