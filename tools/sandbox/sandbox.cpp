#include "sandbox.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

#include "browser.h"
#include "child.h"
#include "console.h"
#include "ids/profile.h"
#include "loader.h"
#include "output.h"

namespace quorvel::sandbox {
namespace {

constexpr int kStopWaitSeconds = 5;
// A host that ends this soon after its start is started again only after this long, so that
// one that cannot serve at all is not restarted in a tight loop.
constexpr auto kQuickEnd = std::chrono::seconds(1);

std::atomic<int> refused_status{0};

// A process-wide signal, so that the main thread's sigwait sees it whoever sends it.
void request_stop() {
  ::kill(::getpid(), SIGTERM);
}

// Plain reads of file descriptor 0: a thread blocked in stdio would hold its stream's lock.
void run_console(Extension& extension) {
  std::string pending;
  char chunk[4096];
  for (bool ended = false; !ended;) {
    const std::size_t got = read_some(STDIN_FILENO, chunk, sizeof chunk);
    ended = got == 0;
    pending.append(chunk, got);
    if (ended && !pending.empty()) pending += '\n';  // a last line without its line feed
    for (auto newline = pending.find('\n'); newline != std::string::npos;
         newline = pending.find('\n')) {
      const ConsoleReply reply =
          run_command(extension, std::string_view(pending).substr(0, newline));
      pending.erase(0, newline + 1);
      say(reply.output);
      if (reply.log) log_line(*reply.log);
      if (reply.quit) {
        request_stop();
        return;
      }
    }
  }
  log_line("standard input ended; serving until stopped");
}

std::string count(std::size_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

std::string describe(int wait_status) {
  if (WIFEXITED(wait_status)) return "with status " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return "by signal " + std::to_string(WTERMSIG(wait_status));
  return "";
}

// Closing its input ends the host the way a browser ends it; a host that does not go in time
// is killed.
void stop_host(const Child& host, FrameWriter& to_host, const sigset_t& signals) {
  to_host.close();
  const timespec step{1, 0};
  for (int waited = 0; waited < kStopWaitSeconds; ++waited) {
    int status = 0;
    if (::waitpid(host.pid, &status, WNOHANG) == host.pid) {
      log_line("the host ended " + describe(status));
      return;
    }
    siginfo_t info;
    (void)::sigtimedwait(&signals, &info, &step);
  }
  ::kill(host.pid, SIGKILL);
  ::waitpid(host.pid, nullptr, 0);
  log_line("the host did not end in time and was killed");
}

// The random user acts through the console's commands and logs as the console does.
void run_random_user(Extension& extension, const RandomUserOptions& options) {
  std::mt19937_64 random(options.seed);
  const std::int64_t most = std::max<std::int64_t>(1, 2 * options.pace.count());
  for (;;) {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<std::int64_t>(0, most)(random)));
    const auto command =
        extension.with_space([&](Space& space) { return random_user_command(space, random); });
    if (!command) continue;
    const ConsoleReply reply = run_command(extension, *command);
    if (reply.log) log_line(*reply.log);
  }
}

// One started host: the child, our writer to its input, and when it started.
struct HostLink {
  Child child;
  std::shared_ptr<FrameWriter> to_host;
  std::chrono::steady_clock::time_point started;
};

// Starts the host, the thread that serves its frames, and the handshake. Call it from the
// main thread: the host is tied to the life of the thread that starts it (child.h).
std::expected<HostLink, std::string> start_host(
    const SandboxOptions& options, const std::vector<std::pair<std::string, std::string>>& env,
    const std::string& profile, Extension& extension, const BrowserEvents& events) {
  const auto host = start_child({options.companion, "host", kSandboxOrigin}, env);
  if (!host) return std::unexpected(host.error());
  log_line("started the host: " + options.companion + " host " + kSandboxOrigin + " (pid " +
           std::to_string(host->pid) + ", profile " + profile + ")");
  HostLink link{*host, std::make_shared<FrameWriter>(host->input),
                std::chrono::steady_clock::now()};
  // The thread keeps its writer while it may still answer; its end of the host's output is
  // closed when the host has gone.
  std::thread([from_host = host->output, to_host = link.to_host, served = &extension,
               on = &events] {
    serve_host(from_host, *to_host, *served, *on);
    ::close(from_host);
  }).detach();
  if (!link.to_host->send(handshake_message())) log_line("cannot write to the host");
  return link;
}

}  // namespace

int run_sandbox(const SandboxOptions& options) {
  auto loaded = load_space(options.folder, [](const std::string& message) { log_line(message); });
  if (!loaded) {
    log_line("cannot load the space: " + loaded.error());
    return 1;
  }
  // Detached threads use it until the process ends, so it is never destroyed.
  Extension& extension = *new Extension(std::move(*loaded));
  const std::string profile =
      options.profile ? ids::bridge_profile_from(options.profile) : ids::bridge_profile();

  // Every thread inherits this mask; only the main thread takes these signals, in sigwait.
  sigset_t signals;
  ::sigemptyset(&signals);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::sigaddset(&signals, s);
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::vector<std::pair<std::string, std::string>> env;
  if (options.profile) env.emplace_back(ids::kProfileVariable, *options.profile);

  if (options.random_user) {
    std::thread([extension = &extension, user = *options.random_user] {
      run_random_user(*extension, user);
    }).detach();
  }
  // The listing and the console come with the first connection; a reconnection is only logged.
  auto* const first_connection = new std::atomic<bool>(true);
  const BrowserEvents& events = *new BrowserEvents{
      .connected =
          [extension = &extension, folder = options.folder, profile,
           first_connection](const Json& result) {
            const auto shown = [&](const char* key) {
              const auto it = result.find(key);
              if (it == result.end()) return std::string("?");
              return it->is_string() ? it->get<std::string>() : brief(*it);
            };
            log_line("connected: the host accepted the handshake (companion " +
                     shown("companionVersion") + ", protocol " +
                     shown("negotiatedProtocolVersion") + ")");
            if (!first_connection->exchange(false)) return;
            const std::string served = extension->with_space([&](Space& s) {
              return "Serving " + count(s.documents().size(), "document") + " in " +
                     count(s.folders().size(), "folder") + " from " + folder +
                     " on bridge profile \"" + profile + "\".\n" + document_listing(s);
            });
            say(served + std::string(kHelpLine) + "\n");
            std::thread([extension] { run_console(*extension); }).detach();
          },
      .refused =
          [](const Json& error) {
            log_line("the host refused the handshake: " + brief(error));
            refused_status = 1;
            request_stop();
          },
  };
  const auto started = [&]() {
    auto link = start_host(options, env, profile, extension, events);
    if (!link) {
      log_line("cannot start " + options.companion + ": " + link.error() +
               " (--companion PATH names another one)");
    }
    return link;
  };
  auto host = started();
  if (!host) return 1;

  for (;;) {
    int signal = 0;
    if (::sigwait(&signals, &signal) != 0) continue;
    if (signal == SIGCHLD) {
      int status = 0;
      if (::waitpid(host->child.pid, &status, WNOHANG) != host->child.pid) continue;
      host->to_host->close();
      if (!options.reconnect || refused_status != 0) {
        log_line("the host ended " + describe(status) + "; stopping");
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? refused_status.load() : 1;
      }
      log_line("the host ended " + describe(status) + "; starting it again");
      // Signals stay blocked meanwhile; a stop that comes now is taken after the restart.
      if (std::chrono::steady_clock::now() - host->started < kQuickEnd)
        std::this_thread::sleep_for(kQuickEnd);
      host = started();
      if (!host) return 1;
      continue;
    }
    log_line(std::string("stopping on ") + ::sigabbrev_np(signal));
    stop_host(host->child, *host->to_host, signals);
    return refused_status;
  }
}

}  // namespace quorvel::sandbox
