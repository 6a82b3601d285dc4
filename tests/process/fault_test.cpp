// Faults around the bridge, each played for real: the extension dying in the middle of a
// frame, the host killed while requests wait, an MCP server killed while its call waits, a
// client stalling half-way through a line, a response line far beyond the client's limit, and
// an agent host that closes the MCP server's output. Nothing may hang past its bound, lose an
// answer or leave the host unhealthy. And install-host, stopped by a failure half-way, never
// costs the user the registration that was there before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fakes/frames.h"
#include "process/fake_extension.h"
#include "process/registration_user.h"

extern char** environ;

namespace quorvel::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kOffline[] =
    R"({"error":{"code":"EXTENSION_OFFLINE","message":"Browser extension is offline. Open the Quorvel extension popup and connect the bridge."}})";

// One bridge connection held open, as an MCP server process holds it during a call.
class Probe {
 public:
  explicit Probe(const EnvChanges& env) : process_(probe_command({"raw"}), env) {}
  void send(const std::string& text) { ASSERT_TRUE(process_.write(text)); }
  std::string answer(std::chrono::milliseconds timeout = 10s) {
    return process_.read_line(timeout).value_or("<none>");
  }
  ChildProcess& process() { return process_; }

 private:
  ChildProcess process_;
};

// One bridge call through the real bridge client (bridge-probe call).
std::unique_ptr<ChildProcess> start_call(const EnvChanges& env,
                                         const std::string& method = "readReviewDocument") {
  return std::make_unique<ChildProcess>(
      probe_command({"call", method, R"({"kernelBridgeVersion":1,"kernelArguments":[]})"}), env);
}

std::string request(const std::string& id) {
  return R"({"id":")" + id + R"(","method":"readReviewDocument","args":null})";
}

class Faults : public BridgeTest {
 protected:
  std::string socket_path() const {
    return home_ + "/.quorvel-browser-bridge/" + profile_ + "/bridge.sock";
  }
};

TEST_F(Faults, ExtensionDiesInTheMiddleOfAFrame) {
  FakeExtension extension(env());
  extension.handshake();
  std::vector<std::unique_ptr<ChildProcess>> calls;
  for (int i = 0; i < 3; ++i) calls.push_back(start_call(env()));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(extension.next().has_value());

  // The extension's process dies having written the length and part of an answer; the
  // browser then closes the channel.
  ASSERT_TRUE(extension.host().write(frame_length(60) + R"({"id":"0123456789AB)"));
  extension.host().close_input();
  EXPECT_EQ(extension.host().wait(10s), 0) << extension.host().error_text();

  // The waiting calls learn at once that nobody serves them, well before their own bound.
  const auto started = Clock::now();
  for (auto& call : calls) EXPECT_EQ(call->read_line(14s), kOffline);
  EXPECT_LT(Clock::now() - started, 14s);
  EXPECT_EQ(start_call(env())->read_line(14s), kOffline);
}

TEST_F(Faults, HostKilledWhileRequestsWait) {
  auto first = std::make_unique<FakeExtension>(env());
  first->handshake();
  std::vector<std::unique_ptr<ChildProcess>> calls;
  for (int i = 0; i < 4; ++i) calls.push_back(start_call(env()));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(first->next().has_value());

  const auto killed = Clock::now();
  first->host().kill();
  ASSERT_TRUE(first->host().wait(10s).has_value());
  for (auto& call : calls) EXPECT_EQ(call->read_line(20s), kOffline);
  EXPECT_LT(Clock::now() - killed, 15s);  // the bridge client's bound
  if (tested_platform() == "linux") {
    // Nobody removed the dead host's socket.
    struct stat info {};
    ASSERT_EQ(::stat(socket_path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
  }

  // A new host for the profile replaces what the dead one left and serves.
  FakeExtension second(env());
  second.handshake();
  const auto call = start_call(env(), "listFolders");
  const auto forwarded = second.next();
  ASSERT_TRUE(forwarded.has_value()) << second.host().error_text();
  EXPECT_EQ((*forwarded)["method"], "listFolders");
  ASSERT_TRUE(second.send(Json{{"id", (*forwarded)["id"]}, {"result", "served"}}));
  EXPECT_EQ(call->read_line(), R"({"result":"served"})");
}

TEST_F(Faults, McpServerKilledWhileItsCallWaits) {
  FakeExtension extension(env());
  extension.handshake();
  const bool on_linux = tested_platform() == "linux";
  const int idle_threads = on_linux ? figures_of(extension.host().pid()).threads : 0;

  // The server's runtime report comes first; then its tool call reaches the extension.
  ChildProcess server(companion_command({"mcp"}), env());
  const auto report = extension.next();
  ASSERT_TRUE(report.has_value());
  ASSERT_EQ((*report)["method"], "quorvel.runtime_status");
  ASSERT_TRUE(extension.send(Json{{"id", (*report)["id"]}, {"result", nullptr}}));
  ASSERT_TRUE(server.write(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"space_folder_list"}})"
      "\n"));
  const auto call = extension.next();
  ASSERT_TRUE(call.has_value());
  ASSERT_EQ((*call)["method"], "getTreeSnapshot");
  const std::string id = (*call)["id"];

  server.kill();
  ASSERT_TRUE(server.wait(10s).has_value());
  // The answer finds its caller gone; the host drops it and the connection's thread ends.
  ASSERT_TRUE(extension.send(
      Json{{"id", id}, {"result", Json{{"treeRevision", 1}, {"nodes", Json::array()}}}}));
  extension.handshake();  // the answer has been handled once the ping after it is answered
  if (on_linux) {
    EXPECT_EQ(settled(extension.host().pid(), idle_threads).threads, idle_threads);
  }

  // Nothing was left under the ID, and the host serves the next server normally.
  Probe reuse(env());
  reuse.send(request(id) + "\n");
  const auto forwarded = extension.next();
  ASSERT_TRUE(forwarded.has_value());
  EXPECT_EQ((*forwarded)["id"], id);
  ASSERT_TRUE(extension.send(Json{{"id", id}, {"result", 2}}));
  EXPECT_EQ(reuse.answer(), R"({"id":")" + id + R"(","result":2})");

  ChildProcess next(companion_command({"mcp"}), env());
  ASSERT_TRUE(extension.next().has_value());  // its runtime report, left unanswered
  ASSERT_TRUE(next.write(
      R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"space_folder_list"}})"
      "\n"));
  const auto listed = extension.next();
  ASSERT_TRUE(listed.has_value());
  ASSERT_TRUE(extension.send(Json{
      {"id", (*listed)["id"]}, {"result", Json{{"treeRevision", 5}, {"nodes", Json::array()}}}}));
  const auto answer = next.read_line(20s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_NE(answer->find(R"("treeRevision":5)"), std::string::npos) << *answer;
}

TEST_F(Faults, HalfALineHoldsUpNoOtherClient) {
  FakeExtension extension(env());
  extension.handshake();
  Probe stalled(env());
  const std::string line = request("StalledRequest01");
  stalled.send(line.substr(0, line.size() / 2));

  // Other calls come and go while the first connection waits for the rest of its line.
  std::vector<std::unique_ptr<ChildProcess>> calls;
  for (int i = 0; i < 8; ++i) calls.push_back(start_call(env()));
  for (int i = 0; i < 8; ++i) {
    const auto forwarded = extension.next();
    ASSERT_TRUE(forwarded.has_value());
    ASSERT_TRUE(extension.send(Json{{"id", (*forwarded)["id"]}, {"result", i}}));
  }
  for (auto& call : calls) {
    const auto answer = call->read_line(14s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->starts_with(R"({"result":)")) << *answer;
  }

  // The rest of the line arrives late and is served like any other.
  stalled.send(line.substr(line.size() / 2) + "\n");
  const auto forwarded = extension.next();
  ASSERT_TRUE(forwarded.has_value());
  EXPECT_EQ((*forwarded)["id"], "StalledRequest01");
  ASSERT_TRUE(extension.send(Json{{"id", "StalledRequest01"}, {"result", "late"}}));
  EXPECT_EQ(stalled.answer(), R"({"id":"StalledRequest01","result":"late"})");
}

// A listening socket where the host's would be, served by the test.
class FakeHostSocket {
 public:
  explicit FakeHostSocket(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 4) != 0) {
      throw std::runtime_error(std::string("cannot listen: ") + std::strerror(errno));
    }
  }
  ~FakeHostSocket() { ::close(fd_); }

  // The next client, or -1 when none comes within `timeout`.
  int accept(std::chrono::milliseconds timeout) {
    pollfd wanted{fd_, POLLIN, 0};
    if (::poll(&wanted, 1, static_cast<int>(timeout.count())) != 1) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int fd_ = -1;
};

TEST_F(Faults, ResponseLineOfTwoMebibytes) {
  if (tested_platform() != "linux") GTEST_SKIP() << "the test plays the host on a Unix socket";
  FakeHostSocket host(socket_path());
  const auto call = start_call(env());
  const int client = host.accept(10s);
  ASSERT_GE(client, 0);
  std::string request_line;
  char buffer[4096];
  while (request_line.find('\n') == std::string::npos) {
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    request_line.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string id = Json::parse(request_line.substr(0, request_line.find('\n')))["id"];

  // A small send buffer keeps what the kernel holds in between to a few KiB, so the count of
  // bytes accepted shows how far the client read.
  const int small = 16 * 1024;
  ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const timeval limit{20, 0};
  ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const std::size_t line_size = 2 * 1024 * 1024;
  std::atomic<std::size_t> sent{0};
  std::thread sender([&] {
    std::string line = R"({"id":")" + id + R"(","result":")";
    line.resize(line_size - 3, 'x');
    line += "\"}\n";
    std::string_view rest = line;
    while (!rest.empty()) {
      const ssize_t n =
          ::send(client, rest.data(), std::min<std::size_t>(rest.size(), 65536), MSG_NOSIGNAL);
      if (n <= 0) return;  // the client closed its end
      sent += static_cast<std::size_t>(n);
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  });
  // The answer comes while the line is still being sent: the client stopped at its limit.
  EXPECT_EQ(
      call->read_line(14s),
      R"({"error":{"code":"RESULT_TOO_LARGE","message":"Browser bridge response is too large."}})");
  sender.join();
  ::close(client);
  EXPECT_LT(sent.load(), line_size);
  EXPECT_LE(sent.load(), 1024u * 1024 + 8192 + 64 * 1024)
      << "the client took " << sent.load() << " bytes of the line";
}

// The companion with standard input and output on pipes of this test's own, so that the test
// can close the reading end of its output as an agent host would.
class BarePipes {
 public:
  BarePipes(const std::vector<std::string>& argv, const EnvChanges& changes) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text(*entry);
      if (!changes.contains(text.substr(0, text.find('=')))) env.push_back(text);
    }
    for (const auto& [name, value] : changes) {
      if (value) env.push_back(name + "=" + *value);
    }
    std::vector<std::string> args = argv;
    std::vector<char*> arg_ptrs, env_ptrs;
    for (auto& a : args) arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);
    for (auto& e : env) env_ptrs.push_back(e.data());
    env_ptrs.push_back(nullptr);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int spawned =
        ::posix_spawnp(&pid_, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (spawned != 0) throw std::runtime_error("cannot start the companion");
  }
  ~BarePipes() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      (void)wait(5s);
    }
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }

  bool write(const std::string& text) {
    return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string line;
    char c;
    while (Clock::now() < deadline) {
      pollfd wanted{out_, POLLIN, 0};
      if (::poll(&wanted, 1, 100) != 1) continue;
      if (::read(out_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line += c;
    }
    return std::nullopt;
  }
  void close_output() {
    ::close(out_);
    out_ = -1;
  }
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!status_) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        break;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::optional<int> status_;
};

TEST_F(Faults, McpOutputClosedByTheAgentHost) {
  BarePipes server(companion_command({"mcp"}), env());
  ASSERT_TRUE(server.write(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                           "\n"));
  EXPECT_EQ(server.read_line(20s), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  server.close_output();

  // Nothing to answer yet: the server goes on.
  ASSERT_TRUE(server.write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                           "\n"));
  EXPECT_FALSE(server.wait(500ms).has_value());
  // The next answer cannot be written.
  ASSERT_TRUE(server.write(R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                           "\n"));
  EXPECT_EQ(server.wait(20s), 1);
}

const std::string kFirstId(32, 'a');
const std::string kSecondId(32, 'b');

std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Makes renaming over `path` fail while the file stays readable: an immutable file cannot be
// replaced, not even by root, and under wine the same Linux file is what the rename meets.
// Undone when it goes, so that the test's folder can be removed.
class Unreplaceable {
 public:
  explicit Unreplaceable(std::string path) : path_(std::move(path)) {
    made_ = run_program({"chattr", "+i", path_}).status == 0;
  }
  ~Unreplaceable() {
    if (made_) (void)run_program({"chattr", "-i", path_});
  }
  bool made() const { return made_; }

 private:
  std::string path_;
  bool made_ = false;
};

TEST(InstallFaults, AFailedRenameKeepsThePreviousManifest) {
  TestUser user;
  user.install_browser("chromium");
  const RunResult first =
      user.run({"install-host", "--browser", "chromium", "--extension-id", kFirstId});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string manifest = user.manifest_file();
  const std::string before = file_text(manifest);
  ASSERT_NE(before.find(kFirstId), std::string::npos);
  const auto registered = user.registration("chromium");

  const Unreplaceable pinned(manifest);
  if (!pinned.made()) {
    GTEST_SKIP() << "chattr +i failed: needs root (CAP_LINUX_IMMUTABLE) and a file system with it";
  }
  const RunResult second =
      user.run({"install-host", "--browser", "chromium", "--extension-id", kSecondId});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_NE(second.err.find(" (os error "), std::string::npos) << second.err;
  // The new text got as far as the temporary file; the manifest is the old one, whole.
  EXPECT_EQ(file_text(manifest), before);
  EXPECT_NE(file_text(manifest + ".tmp").find(kSecondId), std::string::npos);
  EXPECT_EQ(user.registration("chromium"), registered);
}

TEST(InstallFaults, ADirectoryInPlaceOfTheManifestIsLeftAlone) {
  TestUser user;
  user.install_browser("chromium");
  const std::string manifest = user.manifest_file();
  std::filesystem::create_directories(manifest);
  std::ofstream(manifest + "/keep") << "kept";

  const RunResult run =
      user.run({"install-host", "--browser", "chromium", "--extension-id", kFirstId});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(" (os error "), std::string::npos) << run.err;
  EXPECT_EQ(file_text(manifest + "/keep"), "kept");
  EXPECT_EQ(user.registration("chromium"), std::nullopt);
}

TEST(InstallFaults, AManifestFolderThatCannotBeCreatedWritesNothing) {
  TestUser user;
  user.install_browser("chromium");
  // A file where the program's data folder would go.
  const std::filesystem::path folder = std::filesystem::path(user.manifest_file()).parent_path();
  const std::filesystem::path blocker = folder.parent_path();
  std::filesystem::create_directories(blocker.parent_path());
  std::ofstream(blocker) << "in the way";

  const RunResult run =
      user.run({"install-host", "--browser", "chromium", "--extension-id", kFirstId});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  if (tested_platform() == "linux") {
    EXPECT_EQ(run.err, "Not a directory (os error 20)\n");
  } else {
    EXPECT_NE(run.err.find(" (os error "), std::string::npos) << run.err;
  }
  EXPECT_EQ(file_text(blocker.string()), "in the way");
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(user.registration("chromium"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::testing
