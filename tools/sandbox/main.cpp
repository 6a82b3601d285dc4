// quorvel-sandbox: a stand-in for the browser and the Quorvel extension, so that the program
// can do its whole job on a machine without a browser.
//
//   quorvel-sandbox [--profile NAME] [--companion PATH] [--reconnect]
//                   [--random-user SEED [--user-pace MILLISECONDS]] DIR
//   quorvel-sandbox --demo-client [--companion PATH] STEP REFERENCE
#include <unistd.h>

#include <charconv>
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
    "usage: quorvel-sandbox [--profile NAME] [--companion PATH] [--reconnect]\n"
    "                       [--random-user SEED [--user-pace MILLISECONDS]] DIR\n"
    "       quorvel-sandbox --demo-client [--companion PATH] agent|after REFERENCE\n"
    "Plays the browser and the Quorvel extension for the documents in DIR: starts\n"
    "\"quorvel-companion host\" (by default the one beside this program) and answers it, so that\n"
    "any \"quorvel-companion mcp\" of this user and bridge profile works end to end.\n"
    "Type help on its standard input for the reviewer's commands.\n"
    "--reconnect starts the host again whenever it ends, as the browser does when the extension\n"
    "reconnects. --random-user adds a user who, about every MILLISECONDS (500), accepts, rejects,\n"
    "edits or comments at random from SEED; the log shows each action as for the console's.\n";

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

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int run(const std::vector<std::string>& args) {
  quorvel::sandbox::SandboxOptions options;
  quorvel::sandbox::RandomUserOptions user;
  bool random_user = false;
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
    } else if (arg == "--reconnect") {
      options.reconnect = true;
    } else if (arg == "--profile" || arg == "--companion" || arg == "--random-user" ||
               arg == "--user-pace") {
      if (i + 1 == args.size()) return usage_error(arg + " needs a value");
      const std::string& value = args[++i];
      if (arg == "--profile") {
        options.profile = value;
      } else if (arg == "--companion") {
        options.companion = value;
      } else if (const auto n = number(value); !n) {
        return usage_error(arg + " needs a whole number, not " + value);
      } else if (arg == "--random-user") {
        user.seed = *n;
        random_user = true;
      } else {
        user.pace = std::chrono::milliseconds(*n);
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
  if (random_user) options.random_user = user;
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
