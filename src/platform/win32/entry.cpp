// The Windows process entry: arguments come as UTF-16 and go on as WTF-8, so a lone surrogate
// reaches the shared code in a form its UTF-8 check refuses.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/wide.h"

int wmain(int argc, wchar_t** argv) {
  // The console shows our UTF-8 output as text only in code page 65001. The console outlives
  // us and the code page is the console's, so the user's own setting comes back at the end.
  // Without a console (pipes only) both calls fail and change nothing.
  const UINT previous_output_cp = ::GetConsoleOutputCP();
  const bool switched = previous_output_cp != 0 && previous_output_cp != CP_UTF8 &&
                        ::SetConsoleOutputCP(CP_UTF8) != 0;

  std::vector<std::string> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
  for (int i = 1; i < argc; ++i) args.push_back(quorvel::platform::win32::narrow(argv[i]));
  const int status = companion_main(std::move(args));

  if (switched) ::SetConsoleOutputCP(previous_output_cp);
  return status;
}
