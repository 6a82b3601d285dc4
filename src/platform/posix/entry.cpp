// The POSIX process entry: arguments are taken as the bytes the system passed.
#include <signal.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <string>
#include <vector>

#include "platform/platform.h"

int main(int argc, char** argv) {
  // A closed output must come back as a failed write, not kill the process.
  ::signal(SIGPIPE, SIG_IGN);
#if defined(__GLIBC__)
  // A tool call moves a document of up to a megabyte through several buffers. By default glibc
  // gives such blocks back to the system when they are freed (those over its mmap threshold,
  // and the free top of the heap) and the next call faults them in again: about a hundred page
  // faults a read. Keep freed memory for reuse instead; the peak is what it was.
  ::mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
  std::vector<std::string> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return companion_main(std::move(args));
}
