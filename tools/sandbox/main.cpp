// quorvel-sandbox: a stand-in for the browser and the Quorvel extension, so that the program
// can do its whole job on a machine without a browser.
//
//   quorvel-sandbox [--profile NAME] [--companion PATH] DIR
//   quorvel-sandbox --demo-client [--companion PATH] STEP REFERENCE
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_client.h"
#include "output.h"
#include "platform/platform.h"
#include "sandbox.h"

namespace {

constexpr char kUsage[] =
    "usage: quorvel-sandbox [--profile NAME] [--companion PATH] DIR\n"
    "       quorvel-sandbox --demo-client [--companion PATH] agent|after REFERENCE\n"
    "Plays the browser and the Quorvel extension for the documents in DIR: starts\n"
    "\"quorvel-companion host\" (by default the one beside this program) and answers it, so that\n"
    "any \"quorvel-companion mcp\" of this user and bridge profile works end to end.\n"
    "Type help on its standard input for the reviewer's commands.\n";

int usage_error(const std::string& message) {
  std::fputs(("quorvel-sandbox: " + message + "\n" + kUsage).c_str(), stderr);
  return 2;
}

// quorvel-companion beside this program.
std::string default_companion() {
  const auto self = quorvel::platform::executable_path();
  if (!self) return "quorvel-companion";
  return (std::filesystem::path(*self).parent_path() / "quorvel-companion").string();
}

int run(const std::vector<std::string>& args) {
  quorvel::sandbox::SandboxOptions options;
  bool demo_client = false;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--demo-client") {
      demo_client = true;
    } else if (arg == "--profile" || arg == "--companion") {
      if (i + 1 == args.size()) return usage_error(arg + " needs a value");
      if (arg == "--profile") {
        options.profile = args[++i];
      } else {
        options.companion = args[++i];
      }
    } else if (arg.starts_with("--")) {
      return usage_error("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (options.companion.empty()) options.companion = default_companion();
  if (demo_client) {
    if (positional.size() != 2) return usage_error("--demo-client needs STEP and REFERENCE");
    return quorvel::sandbox::run_demo_client(options.companion, positional[0], positional[1]);
  }
  if (positional.size() != 1) return usage_error("give exactly one folder");
  options.folder = positional[0];
  return quorvel::sandbox::run_sandbox(options);
}

}  // namespace

int main(int argc, char** argv) {
  const int status = run(std::vector<std::string>(argv + 1, argv + argc));
  // Detached threads may still be blocked in reads; end without waiting for them.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
