// The POSIX process entry: arguments are taken as the bytes the system passed.
#include <signal.h>

#include <string>
#include <vector>

#include "platform/platform.h"

int main(int argc, char** argv) {
  // A closed output must come back as a failed write, not kill the process.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return companion_main(std::move(args));
}
