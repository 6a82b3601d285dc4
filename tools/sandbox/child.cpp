/*
 * Starts a program on two pipes and moves bytes over them. start_child builds the argument and
 * environment arrays before the fork, so that the child needs no memory allocation before execve;
 * a third pipe tells the parent whether that call worked. On success the caller owns the pid and
 * both descriptors in Child, and has to close and reap them. read_some and write_all repeat calls
 * that a signal interrupted.
 */
#include "child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace quorvel::sandbox {
namespace {

std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::string>>& set_env) {
  // The map leaves one entry per name, with set_env written last: an inherited "A=1" and a pair
  // {"A", "2"} give just "A=2". Splitting at the first '=' keeps a value such as "x=y" whole.
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto eq = text.find('=');
    if (eq != std::string::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : set_env) merged[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : merged) result.push_back(name + "=" + value);
  return result;
}

// The result points into `strings`, which must stay unchanged and alive until execve. The closing
// null pointer marks the array's end for that call.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// In the child between fork and exec: only async-signal-safe calls.
void move_fd(int from, int to) {
  // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
  // cleared by hand. A real copy made by dup2 starts without it.
  if (from == to) {
    ::fcntl(to, F_SETFD, 0);
  } else {
    ::dup2(from, to);
  }
}

}  // namespace

std::expected<Child, std::string> start_child(
    const std::vector<std::string>& argv,
    const std::vector<std::pair<std::string, std::string>>& set_env) {
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = environment_with(set_env);
  std::vector<char*> arg_ptrs = pointers(args);
  std::vector<char*> env_ptrs = pointers(envs);

  int in[2], out[2], failure[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(failure, O_CLOEXEC) != 0) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(std::string(std::strerror(errno)));
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);  // we died before the line above took hold
    // Its own process group: a terminal's Ctrl-C reaches the sandbox, which ends the host in
    // order, instead of both at once.
    ::setpgid(0, 0);
    // A blocked signal mask and ignored signals survive execve, so both are reset for the new
    // program.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    move_fd(in[0], 0);
    move_fd(out[1], 1);
    ::execve(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
    const int error = errno;
    (void)!::write(failure[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(failure[1]);
  int error = 0;
  ssize_t got;
  // A successful execve closes the child's write end and the read returns 0; a failed one delivers
  // its errno. The parent must have closed its own write end first, or the read would not end.
  do {
    got = ::read(failure[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(failure[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    ::close(in[1]);
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(std::string(std::strerror(error)));
  }
  return Child{pid, in[1], out[0]};
}

std::size_t read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A pipe may take only part of the data: if 4 of 10 bytes went out, the next turn writes the
    // other 6.
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace quorvel::sandbox
