// The bridge endpoint on Windows: the named pipe \\.\pipe\quorvel-browser-<SID>-<profile>,
// local clients only, open to the current user and SYSTEM alone. The first-instance flag makes the
// host the only one for its profile; a pipe disappears with its last handle, so a host that
// died leaves nothing in the way. A client talks only to a server of its own user.
//
// Both ends are opened for overlapped I/O, yet every operation here blocks until its I/O
// completes. A connection keeps separate slots for reading and for writing, so one thread
// may read it while another writes; the listener belongs to the accept thread alone.
#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/path.h"
#include "platform/platform.h"
#include "platform/win32/os_error.h"
#include "platform/win32/pipe_name.h"
#include "platform/win32/pipe_security.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide.h"

namespace quorvel::platform {
namespace {

using win32::last_os_error;
using win32::os_error;
using win32::UniqueHandle;

constexpr char kBridgeFolder[] = ".quorvel-browser-bridge";
constexpr DWORD kPipeBufferSize = 512;
constexpr DWORD kPipeMode =
    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
// Large enough for any bridge line, and well inside a DWORD.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

std::string join(std::string_view base, std::string_view name) {
  return join_path(base, name, PathStyle::kWindows);
}

// How much of `path` names a root rather than folders to create: "C:\", "C:", a leading
// "\", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\" or "\\.\<device>\".
std::size_t root_length(std::wstring_view path) {
  std::size_t i = 0;
  const auto skip_component = [&] {
    while (i < path.size() && !is_separator(path[i])) ++i;
    if (i < path.size()) ++i;
  };
  const auto drive_at = [&](std::size_t at) {
    return path.size() >= at + 2 && path[at + 1] == L':' &&
           ((path[at] >= L'A' && path[at] <= L'Z') || (path[at] >= L'a' && path[at] <= L'z'));
  };
  const bool double_separator = path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
  if (double_separator && path.size() >= 4 && (path[2] == L'?' || path[2] == L'.') &&
      is_separator(path[3])) {
    i = 4;
    const std::wstring_view rest = path.substr(4);
    if (rest.size() >= 4 && (rest[0] == L'U' || rest[0] == L'u') &&
        (rest[1] == L'N' || rest[1] == L'n') && (rest[2] == L'C' || rest[2] == L'c') &&
        is_separator(rest[3])) {
      i = 8;
      skip_component();  // server
      skip_component();  // share
    } else if (drive_at(4)) {
      i = 6;
    } else {
      skip_component();  // a device or volume name
    }
  } else if (double_separator) {
    i = 2;
    skip_component();  // server
    skip_component();  // share
  } else if (drive_at(0)) {
    i = 2;
  }
  while (i < path.size() && is_separator(path[i])) ++i;
  return i;
}

// One overlapped operation at a time: its OVERLAPPED and the manual-reset event that the
// system signals when the operation completes. Not moved while an operation runs.
class IoSlot {
 public:
  [[nodiscard]] static std::expected<IoSlot, OsError> create() {
    UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.valid()) return std::unexpected(last_os_error());
    return IoSlot(std::move(event));
  }

  // Runs `start`, which issues one operation on `handle` with the OVERLAPPED it is given and
  // returns the function's BOOL, and waits for the operation to complete. Returns the bytes
  // transferred, or the system's error code.
  template <typename Start>
  [[nodiscard]] std::expected<DWORD, DWORD> run(HANDLE handle, Start start) {
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_.get();
    // The system clears it too when it starts the I/O; an early failure must not leave a
    // stale signal for the next operation.
    ::ResetEvent(event_.get());
    if (!start(&overlapped_)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_IO_PENDING) return std::unexpected(error);
    }
    DWORD transferred = 0;
    if (!::GetOverlappedResult(handle, &overlapped_, &transferred, TRUE)) {
      return std::unexpected(::GetLastError());
    }
    return transferred;
  }

 private:
  explicit IoSlot(UniqueHandle event) : event_(std::move(event)) {}

  UniqueHandle event_;
  OVERLAPPED overlapped_{};
};

class PipeConnection final : public Connection {
 public:
  PipeConnection(UniqueHandle pipe, IoSlot reading, IoSlot writing)
      : pipe_(std::move(pipe)), reading_(std::move(reading)), writing_(std::move(writing)) {}

  std::expected<std::size_t, OsError> read(std::span<char> buffer) override {
    if (buffer.empty()) return 0;
    const auto size = static_cast<DWORD>(std::min(buffer.size(), kMaxTransfer));
    const auto got = reading_.run(pipe_.get(), [&](OVERLAPPED* overlapped) {
      return ::ReadFile(pipe_.get(), buffer.data(), size, nullptr, overlapped);
    });
    if (got) return *got;  // zero is also how wine reports the end of a pipe
    // A peer that went away is the end of the stream.
    if (got.error() == ERROR_BROKEN_PIPE || got.error() == ERROR_PIPE_NOT_CONNECTED ||
        got.error() == ERROR_NO_DATA) {
      return 0;
    }
    return std::unexpected(os_error(got.error()));
  }

  std::expected<void, OsError> write_all(std::string_view data) override {
    while (!data.empty()) {
      const auto size = static_cast<DWORD>(std::min(data.size(), kMaxTransfer));
      const auto put = writing_.run(pipe_.get(), [&](OVERLAPPED* overlapped) {
        return ::WriteFile(pipe_.get(), data.data(), size, nullptr, overlapped);
      });
      if (!put) return std::unexpected(os_error(put.error()));
      // Nothing taken and no error: a pipe that accepts no more, not a reason to spin.
      if (*put == 0) return std::unexpected(os_error(ERROR_NO_DATA));
      data.remove_prefix(*put);
    }
    return {};
  }

  std::optional<std::uint32_t> peer_process_id() const override {
    // One class serves both ends: the server's ID is our own on the host's side.
    ULONG id = 0;
    if (::GetNamedPipeServerProcessId(pipe_.get(), &id) && id != ::GetCurrentProcessId()) {
      return id;
    }
    if (::GetNamedPipeClientProcessId(pipe_.get(), &id) && id != ::GetCurrentProcessId()) {
      return id;
    }
    return std::nullopt;
  }

 private:
  UniqueHandle pipe_;
  IoSlot reading_;
  IoSlot writing_;
};

std::expected<std::unique_ptr<Connection>, OsError> make_connection(UniqueHandle pipe) {
  auto reading = IoSlot::create();
  if (!reading) return std::unexpected(reading.error());
  auto writing = IoSlot::create();
  if (!writing) return std::unexpected(writing.error());
  return std::make_unique<PipeConnection>(std::move(pipe), std::move(*reading),
                                          std::move(*writing));
}

std::expected<UniqueHandle, OsError> create_instance(const std::wstring& path,
                                                     PSECURITY_DESCRIPTOR security, bool first) {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = security;
  attributes.bInheritHandle = FALSE;
  DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  if (first) open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  UniqueHandle pipe(::CreateNamedPipeW(path.c_str(), open_mode, kPipeMode, PIPE_UNLIMITED_INSTANCES,
                                       kPipeBufferSize, kPipeBufferSize, 0, &attributes));
  if (!pipe.valid()) return std::unexpected(last_os_error());
  return pipe;
}

class PipeListener final : public Listener {
 public:
  PipeListener(std::wstring path, win32::SecurityDescriptor security, UniqueHandle first,
               IoSlot connecting)
      : path_(std::move(path)),
        security_(std::move(security)),
        current_(std::move(first)),
        connecting_(std::move(connecting)) {}

  std::expected<std::unique_ptr<Connection>, OsError> accept() override {
    for (;;) {
      const HANDLE pipe = current_.get();
      const auto connected = connecting_.run(
          pipe, [pipe](OVERLAPPED* overlapped) { return ::ConnectNamedPipe(pipe, overlapped); });
      // A client that came before the wait began is as good as one that came during it.
      if (connected || connected.error() == ERROR_PIPE_CONNECTED) break;
      if (connected.error() != ERROR_NO_DATA) return std::unexpected(os_error(connected.error()));
      // The client came and went: free the instance and wait on it again.
      if (!::DisconnectNamedPipe(pipe)) return std::unexpected(last_os_error());
    }
    auto next = create_instance(path_, security_.get(), false);
    if (!next) {
      current_ = UniqueHandle();  // its client is closed unserved
      return std::unexpected(next.error());
    }
    return make_connection(std::exchange(current_, std::move(*next)));
  }

 private:
  std::wstring path_;
  win32::SecurityDescriptor security_;  // for the instances still to come
  UniqueHandle current_;                // the instance that waits for the next client
  IoSlot connecting_;
};

std::expected<std::wstring, OsError> wide_path(std::string_view path) {
  std::optional<std::wstring> wide = win32::widen(path);
  if (!wide) return std::unexpected(os_error(ERROR_INVALID_NAME));
  return *std::move(wide);
}

}  // namespace

BridgeEndpoint bridge_endpoint(std::string_view home, std::string_view profile) {
  BridgeEndpoint endpoint;
  endpoint.directory = join(join(home, kBridgeFolder), profile);
  // Read once: the token's user does not change while the process runs. A token that cannot
  // be read leaves a name nobody serves: the host needs the same token for the pipe's DACL,
  // and the client for its owner check.
  static const std::string sid = win32::current_user_sid_text().value_or("unknown");
  endpoint.path = win32::bridge_pipe_path(sid, profile);
  return endpoint;
}

std::expected<void, OsError> create_private_directories(const std::string& path,
                                                        std::size_t own_levels) {
  // The user's profile is private already; what is made below it inherits that.
  const auto wide = wide_path(path);
  if (!wide) return std::unexpected(wide.error());
  const std::wstring_view whole = *wide;
  const std::size_t root = root_length(whole);
  const auto is_name_end = [&](std::size_t end) {
    return (end == whole.size() || is_separator(whole[end])) && end != root &&
           !is_separator(whole[end - 1]);
  };
  std::size_t levels = 0;
  for (std::size_t end = root; end <= whole.size(); ++end) levels += is_name_end(end) ? 1 : 0;
  for (std::size_t end = root; end <= whole.size(); ++end) {
    if (!is_name_end(end)) continue;
    const bool own = levels-- <= own_levels;
    const std::wstring prefix(whole.substr(0, end));
    if (::CreateDirectoryW(prefix.c_str(), nullptr)) continue;
    const DWORD error = ::GetLastError();
    // Existing folders are fine, also those that we could not have made (a share's parts);
    // not a link or junction where the program's own folders belong.
    const DWORD attributes = ::GetFileAttributesW(prefix.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (own && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return std::unexpected(os_error(ERROR_CANT_ACCESS_FILE));
      }
      continue;
    }
    return std::unexpected(os_error(error));
  }
  return {};
}

std::expected<std::unique_ptr<Listener>, OsError> open_bridge_endpoint(
    const BridgeEndpoint& endpoint) {
  auto path = wide_path(endpoint.path);
  if (!path) return std::unexpected(path.error());
  auto security = win32::private_security_descriptor();
  if (!security) return std::unexpected(security.error());
  auto first = create_instance(*path, security->get(), true);
  if (!first) return std::unexpected(first.error());
  auto connecting = IoSlot::create();
  if (!connecting) return std::unexpected(connecting.error());
  return std::make_unique<PipeListener>(*std::move(path), *std::move(security), *std::move(first),
                                        *std::move(connecting));
}

std::expected<std::unique_ptr<Connection>, OsError> connect_bridge_endpoint(
    const BridgeEndpoint& endpoint) {
  const auto path = wide_path(endpoint.path);
  if (!path) return std::unexpected(path.error());
  UniqueHandle pipe;
  for (;;) {
    pipe = UniqueHandle(::CreateFileW(path->c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr));
    if (pipe.valid()) break;
    const DWORD error = ::GetLastError();
    if (error != ERROR_PIPE_BUSY) return std::unexpected(os_error(error));
    // Every instance has a client: wait for the host to offer the next one. A pipe that went
    // away meanwhile ends the wait with its error.
    if (!::WaitNamedPipeW(path->c_str(), NMPWAIT_WAIT_FOREVER)) {
      return std::unexpected(last_os_error());
    }
  }
  // A pipe of this name that another user made first is not our host: it never sees the
  // request.
  if (auto ours = win32::check_server_is_current_user(pipe.get()); !ours) {
    return std::unexpected(ours.error());
  }
  return make_connection(std::move(pipe));
}

bool is_endpoint_in_use(const OsError& error) {
  // What CreateNamedPipeW reports when FILE_FLAG_FIRST_PIPE_INSTANCE meets a pipe that exists.
  return error.code == ERROR_ACCESS_DENIED || error.code == ERROR_PIPE_BUSY;
}

bool is_other_users_endpoint(const OsError& error) {
  return error.code == ERROR_ACCESS_DENIED;
}

}  // namespace quorvel::platform
