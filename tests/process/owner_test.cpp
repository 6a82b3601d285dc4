// Who may use the bridge endpoint on Linux: processes of the host's own user only. A client
// run as another user (a throwaway system user made for the test) cannot reach the socket
// through the private bridge directory, and the host turns such a peer away without a reply
// even when the directory and the socket have been opened up to everyone.
//
// Needs root (to make the user and to run the client as it); skips itself otherwise. On
// Windows the same guarantees come from the pipe's DACL and the client's check of the pipe
// server's user, which the unit tests of the Windows build cover (tests/win32).
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "process/fake_extension.h"

namespace quorvel::testing {
namespace {

constexpr char kPeerName[] = "quorvel-test-peer";
constexpr char kUserAdd[] = "/usr/sbin/useradd";
constexpr char kUserDel[] = "/usr/sbin/userdel";
constexpr char kSetPriv[] = "/usr/bin/setpriv";
constexpr char kPython[] = "/usr/bin/python3";

// A client that reports what the socket did: "connect: <errno>" when it could not connect,
// "closed: <bytes>" when the other side closed, "timeout: <bytes>" when nothing happened.
constexpr char kRawClient[] = R"(
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(10)
try:
    s.connect(sys.argv[1])
except OSError as e:
    print("connect:", e.errno)
    sys.exit(0)
data = b""
try:
    s.sendall(sys.argv[2].encode() + b"\n")
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    print("closed:", len(data))
except socket.timeout:
    print("timeout:", len(data))
except OSError:
    print("closed:", len(data))
)";

int run_quietly(const std::vector<std::string>& argv) {
  ChildProcess child(argv, {});
  return child.wait(60s).value_or(-1);
}

// A system user that exists for the life of the object.
class ThrowawayUser {
 public:
  ThrowawayUser() {
    (void)run_quietly({kUserDel, kPeerName});  // left over from an interrupted run
    created_ = run_quietly({kUserAdd, "--system", "--no-create-home", "--shell",
                            "/usr/sbin/nologin", kPeerName}) == 0;
    if (const passwd* entry = created_ ? ::getpwnam(kPeerName) : nullptr) {
      uid_ = entry->pw_uid;
      gid_ = entry->pw_gid;
    }
  }
  ~ThrowawayUser() {
    if (created_) (void)run_quietly({kUserDel, kPeerName});
  }
  bool created() const { return created_ && uid_ != 0; }

  // `argv` run as this user, with no supplementary groups.
  std::vector<std::string> as_user(std::vector<std::string> argv) const {
    std::vector<std::string> command = {kSetPriv, "--reuid=" + std::to_string(uid_),
                                        "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
  }

 private:
  bool created_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

std::string request(const std::string& id) {
  return R"({"id":")" + id + R"(","method":"readReviewDocument","args":null})";
}

// A host of this user with its extension connected, its home open as homes often are (only
// the bridge directory is private), and a throwaway user beside it. Skips where the other
// user cannot be made.
class EndpointOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    if (tested_platform() != "linux") {
      GTEST_SKIP() << "Windows: wine runs every process as one user; the pipe's DACL and the "
                      "client's server check are unit-tested";
    }
    if (::geteuid() != 0)
      GTEST_SKIP() << "needs root to create a throwaway user and run a program as it";
    for (const char* tool : {kUserAdd, kUserDel, kSetPriv, kPython}) {
      if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not available";
    }
    peer_.emplace();
    ASSERT_TRUE(peer_->created()) << "useradd failed";
    ASSERT_EQ(::chmod(home_.parent_path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(home_.c_str(), 0755), 0);
    extension_.emplace(env_);
    extension_->handshake();
  }

  std::optional<ThrowawayUser> peer_;
  const std::filesystem::path home_ = temp_directory();
  const std::string profile_ = unique_profile();
  const EnvChanges env_ = bridge_environment(home_.string(), profile_);
  std::optional<FakeExtension> extension_;
};

TEST_F(EndpointOwner, AnotherUserIsKeptOut) {
  const std::filesystem::path& home = home_;
  const std::string& profile = profile_;
  const EnvChanges& env = env_;
  const ThrowawayUser& peer = *peer_;
  FakeExtension& extension = *extension_;
  const std::filesystem::path bridge = home / ".quorvel-browser-bridge";
  const std::filesystem::path directory = bridge / profile;
  const std::string socket = (directory / "bridge.sock").string();

  struct stat info {};
  ASSERT_EQ(::stat(directory.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(socket.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Another user's client cannot even reach the socket.
  const std::string id = "PeerRequest00001";
  ChildProcess shut_out(peer.as_user({kPython, "-c", kRawClient, socket, request(id)}), env);
  EXPECT_EQ(shut_out.read_line(20s), "connect: 13") << shut_out.error_text();  // EACCES

  // Opened up: the connection is made, and the host closes it without a word.
  ASSERT_EQ(::chmod(bridge.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
  ChildProcess turned_away(peer.as_user({kPython, "-c", kRawClient, socket, request(id)}), env);
  EXPECT_EQ(turned_away.read_line(20s), "closed: 0") << turned_away.error_text();
  EXPECT_FALSE(extension.next(500ms).has_value()) << "the peer's request reached the extension";

  // The host's own user is served as before.
  ChildProcess own(probe_command({"raw"}), env);
  ASSERT_TRUE(own.write(request(id) + "\n"));
  const auto forwarded = extension.next();
  ASSERT_TRUE(forwarded.has_value());
  EXPECT_EQ((*forwarded)["id"], id);
  ASSERT_TRUE(extension.send(Json{{"id", id}, {"result", "own"}}));
  EXPECT_EQ(own.read_line(), R"({"id":"PeerRequest00001","result":"own"})");
}

// `status` run by another user finds this user's host and names it for what it is, both while
// the bridge directory keeps it out and once the socket is reachable but its host not theirs.
TEST_F(EndpointOwner, StatusNamesAnotherUsersHost) {
  const ThrowawayUser& peer = *peer_;
  const EnvChanges& env = env_;
  FakeExtension& extension = *extension_;
  const auto status_as_peer = [&] {
    ChildProcess run(peer.as_user(companion_command({"status", "--json"})), env);
    const std::string out = run.read_all(30s);
    EXPECT_EQ(run.wait(30s), 1) << run.error_text();
    return Json::parse(out);
  };
  EXPECT_EQ(status_as_peer()["problem"], "other-user");
  const std::filesystem::path directory = home_ / ".quorvel-browser-bridge" / profile_;
  ASSERT_EQ(::chmod(directory.parent_path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((directory / "bridge.sock").c_str(), 0666), 0);
  const Json opened = status_as_peer();
  EXPECT_EQ(opened["problem"], "other-user");
  EXPECT_EQ(opened["hostListening"], false);
  EXPECT_FALSE(extension.next(500ms).has_value()) << "the peer's call reached the extension";
}

}  // namespace
}  // namespace quorvel::testing
