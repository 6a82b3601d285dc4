// The bridge endpoint on POSIX: a Unix socket in the profile's bridge directory. An
// exclusive lock on host.lock beside it, held for the host's life, makes the host the only
// one for its profile; the directory is private to the user and both sides check that the
// peer runs as the same user.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/path.h"
#include "platform/platform.h"
#include "platform/posix/fd.h"
#include "platform/posix/os_error.h"

namespace quorvel::platform {
namespace {

using posix::error_from;
using posix::Fd;
using posix::last_error;
using posix::retry_after_signal;

constexpr char kBridgeFolder[] = ".quorvel-browser-bridge";
constexpr char kSocketName[] = "bridge.sock";
constexpr char kLockName[] = "host.lock";

std::string join(std::string_view base, std::string_view name) {
  return join_path(base, name, PathStyle::kPosix);
}

// Who was at the other end when the connection was made.
std::optional<ucred> peer_of(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
  return peer;
}

bool same_user(int fd) {
  const auto peer = peer_of(fd);
  return peer && peer->uid == ::geteuid();
}

class SocketConnection final : public Connection {
 public:
  explicit SocketConnection(Fd fd) : fd_(std::move(fd)) {}

  std::expected<std::size_t, OsError> read(std::span<char> buffer) override {
    const ssize_t n = retry_after_signal(-1, ::recv, fd_.get(), buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    // A peer that went away is the end of the stream.
    if (errno == ECONNRESET || errno == EPIPE || errno == ENOTCONN) return 0;
    return std::unexpected(last_error());
  }

  std::expected<void, OsError> write_all(std::string_view data) override {
    return posix::write_all_with(data, [fd = fd_.get()](const char* bytes, std::size_t size) {
      return ::send(fd, bytes, size, MSG_NOSIGNAL);
    });
  }

  std::optional<std::uint32_t> peer_process_id() const override {
    const auto peer = peer_of(fd_.get());
    if (!peer || peer->pid <= 0) return std::nullopt;
    return static_cast<std::uint32_t>(peer->pid);
  }

 private:
  Fd fd_;
};

// A socket address for `path`. A path too long for sun_path is reached through the open
// directory that holds it, which /proc/self/fd names in a few bytes.
struct SocketAddress {
  sockaddr_un address{};
  Fd directory;  // kept open while the address is in use
};

std::expected<SocketAddress, OsError> socket_address(const BridgeEndpoint& endpoint) {
  SocketAddress result;
  result.address.sun_family = AF_UNIX;
  std::string path = endpoint.path;
  if (path.size() >= sizeof result.address.sun_path) {
    result.directory = Fd(::open(endpoint.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!result.directory.valid()) return std::unexpected(last_error());
    path = "/proc/self/fd/" + std::to_string(result.directory.get()) + "/" + kSocketName;
  }
  std::memcpy(result.address.sun_path, path.c_str(), path.size() + 1);
  return result;
}

class SocketListener final : public Listener {
 public:
  SocketListener(Fd socket, Fd lock) : socket_(std::move(socket)), lock_(std::move(lock)) {}

  std::expected<std::unique_ptr<Connection>, OsError> accept() override {
    for (;;) {
      Fd client(retry_after_signal(-1, ::accept4, socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client.valid()) {
        // A client that gave up before being accepted is no reason to stop listening.
        if (errno == ECONNABORTED || errno == EPROTO) continue;
        return std::unexpected(last_error());
      }
      // Another user's process is closed without a word.
      if (!same_user(client.get())) continue;
      return std::make_unique<SocketConnection>(std::move(client));
    }
  }

 private:
  Fd socket_;
  Fd lock_;  // held for the life of the listener
};

}  // namespace

BridgeEndpoint bridge_endpoint(std::string_view home, std::string_view profile) {
  BridgeEndpoint endpoint;
  endpoint.directory = join(join(home, kBridgeFolder), profile);
  endpoint.path = join(endpoint.directory, kSocketName);
  return endpoint;
}

std::expected<void, OsError> create_private_directories(const std::string& path,
                                                        std::size_t own_levels) {
  // The folders counted from the end: the last own_levels are not followed when they are links.
  std::size_t levels = 0;
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if ((pos == path.size() || path[pos] == '/') && path[pos - 1] != '/') ++levels;
  }
  // Parent by parent; each one that is missing is made private.
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    if (path[pos - 1] == '/') continue;  // no name between separators
    const bool own = levels-- <= own_levels;
    const std::string prefix = path.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    const int error = errno;
    struct stat info {};
    if (error == EEXIST &&
        (own ? ::lstat(prefix.c_str(), &info) : ::stat(prefix.c_str(), &info)) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
      if (own && S_ISLNK(info.st_mode)) return std::unexpected(error_from(ELOOP));
    }
    return std::unexpected(error_from(error));
  }
  return {};
}

std::expected<std::unique_ptr<Listener>, OsError> open_bridge_endpoint(
    const BridgeEndpoint& endpoint) {
  // A directory made by an older or foreign tool may be wider open than we want.
  (void)::chmod(endpoint.directory.c_str(), 0700);
  const std::string lock_path = join(endpoint.directory, kLockName);
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) return std::unexpected(last_error());
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return std::unexpected(last_error());

  // We hold the lock, so a socket file here is a leftover of a host that died.
  if (::unlink(endpoint.path.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  auto address = socket_address(endpoint);
  if (!address) return std::unexpected(address.error());
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return std::unexpected(last_error());
  // The socket is born with no access for anyone else.
  const mode_t old_mask = ::umask(0177);
  const int bound = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address->address),
                           sizeof address->address);
  const int bind_error = errno;
  ::umask(old_mask);
  if (bound != 0) return std::unexpected(error_from(bind_error));
  if (::listen(socket.get(), SOMAXCONN) != 0) return std::unexpected(last_error());
  return std::make_unique<SocketListener>(std::move(socket), std::move(lock));
}

std::expected<std::unique_ptr<Connection>, OsError> connect_bridge_endpoint(
    const BridgeEndpoint& endpoint) {
  auto address = socket_address(endpoint);
  if (!address) return std::unexpected(address.error());
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return std::unexpected(last_error());
  // A blocking connect waits while the host's backlog is full.
  if (retry_after_signal(-1, ::connect, socket.get(),
                         reinterpret_cast<const sockaddr*>(&address->address),
                         sizeof address->address) != 0) {
    return std::unexpected(last_error());
  }
  // A socket that another user's process serves is not our host.
  if (!same_user(socket.get())) return std::unexpected(error_from(EACCES));
  return std::make_unique<SocketConnection>(std::move(socket));
}

bool is_endpoint_in_use(const OsError& error) {
  // The lock on host.lock is the first-instance rule.
  return error.code == EWOULDBLOCK;
}

bool is_other_users_endpoint(const OsError& error) {
  return error.code == EACCES || error.code == EPERM;
}

}  // namespace quorvel::platform
