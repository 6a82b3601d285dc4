// Every process starts here: the arguments must be Unicode text, then the command line picks
// the role and the role's status becomes the exit status.
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "platform/platform.h"
#include "platform/std_streams.h"
#include "text/utf8.h"

int companion_main(std::vector<std::string> args) {
  using namespace quorvel;
  for (const std::string& arg : args) {
    if (!text::is_valid_utf8(arg)) {
      platform::write_error_line(
          "quorvel-companion: a command-line argument is not valid Unicode text.");
      return 2;
    }
  }
  // Native Messaging and JSON-RPC lines are bytes; no line-end translation may touch them.
  if (auto binary = platform::set_binary_stdio(); !binary) {
    platform::write_error_line("quorvel-companion: cannot set binary standard streams: " +
                               binary.error().message);
    return 1;
  }
  return cli::dispatch(args);
}
