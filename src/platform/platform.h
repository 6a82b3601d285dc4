// The operating-system layer. Everything the rest of the program needs from the system is
// declared here; platform/posix/*.cpp and platform/win32/*.cpp define it, and CMake picks one
// side. No other file includes an operating-system header.
//
// Text crosses this layer as UTF-8. Values that the system hands over without a guarantee of
// being valid Unicode (environment variables, command-line arguments) arrive raw: bytes as
// they are on POSIX, WTF-8 on Windows (an unpaired UTF-16 surrogate becomes the three-byte
// form that no UTF-8 validator accepts). Callers validate them where it matters.
//
// Every function here may be called from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

// An error reported by the system: errno on POSIX, GetLastError() (or an HRESULT for the
// registry) on Windows.
struct OsError {
  std::int64_t code = 0;
  // The system's own description of the code, without a trailing line end.
  std::string message;
};

// The error as shown to the user, the same text on every system: "<message> (os error <code>)".
[[nodiscard]] inline std::string describe(const OsError& error) {
  std::string text = error.message;
  text += " (os error ";
  text += std::to_string(error.code);
  text += ')';
  return text;
}

// The system's message text for an error code.
[[nodiscard]] std::string os_error_message(std::int64_t code);

// The raw value of an environment variable; nullopt when it is not set. An empty value is a
// value.
[[nodiscard]] std::optional<std::string> get_env(std::string_view name);

// The absolute path of the running executable.
[[nodiscard]] std::expected<std::string, OsError> executable_path();

// Fills `out` from the system's preferred cryptographic random generator. Returns false when
// the generator is not available; the caller decides on a fallback.
[[nodiscard]] bool system_random(std::span<std::uint8_t> out);

// The ID of this process.
[[nodiscard]] std::uint32_t process_id();

using Sha256Digest = std::array<std::uint8_t, 32>;
// SHA-256 (FIPS 180-4) of `data`.
[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> data);

// Starts `body` on a thread of its own that nobody waits for; the thread ends when `body`
// returns, and `body` must not throw. Every thread that is not joined is started here: on
// Windows it is the system's own thread, because the mingw thread library behind
// std::thread::detach races a thread that has already ended and can then close a handle that
// by now belongs to something else.
[[nodiscard]] std::expected<void, OsError> start_thread(std::function<void()> body);

// The three standard streams, unbuffered. Standard input and output carry binary data (no
// line-end translation on Windows).
enum class StdStream { kInput, kOutput, kError };

// Puts standard input and output into binary mode. A no-op on POSIX.
[[nodiscard]] std::expected<void, OsError> set_binary_stdio();

// Reads at most `buffer.size()` bytes from standard input. Zero means end of input.
[[nodiscard]] std::expected<std::size_t, OsError> read_stdin(std::span<char> buffer);

// Writes all of `data` to standard output or standard error, retrying short writes.
[[nodiscard]] std::expected<void, OsError> write_all(StdStream stream, std::string_view data);

// One connection on the bridge endpoint, on either side. Blocking; one thread reads it, and
// one thread at a time writes it.
class Connection {
 public:
  virtual ~Connection() = default;
  // Reads at most `buffer.size()` bytes. Zero means the end of the stream, which is also what
  // a peer that went away (a broken or disconnected pipe) reads as.
  [[nodiscard]] virtual std::expected<std::size_t, OsError> read(std::span<char> buffer) = 0;
  [[nodiscard]] virtual std::expected<void, OsError> write_all(std::string_view data) = 0;
  // The ID of the process at the other end, where the system tells it (a client sees the
  // host's); nullopt where it does not.
  [[nodiscard]] virtual std::optional<std::uint32_t> peer_process_id() const {
    return std::nullopt;
  }
};

// The listening side of the bridge endpoint, owned by the host's accept thread.
class Listener {
 public:
  virtual ~Listener() = default;
  // Blocks until the next client of this user connects and returns its connection; the
  // endpoint keeps listening for the one after. An error means no further clients can be
  // accepted.
  [[nodiscard]] virtual std::expected<std::unique_ptr<Connection>, OsError> accept() = 0;
};

// Where a bridge profile's host listens and its MCP servers connect.
struct BridgeEndpoint {
  // <home>/.quorvel-browser-bridge/<profile>: the host makes sure it exists.
  std::string directory;
  // The named pipe \\.\pipe\quorvel-browser-<user SID>-<profile> on Windows (pipe names are
  // machine-wide, so the user is part of the name); the socket bridge.sock
  // inside `directory` on POSIX.
  std::string path;
};
[[nodiscard]] BridgeEndpoint bridge_endpoint(std::string_view home, std::string_view profile);

// Creates `path` and its missing parents, private to the user where the system has such a
// notion; an existing directory is fine. The last `own_levels` folders of the path (those the
// program owns) must be directories themselves: a symbolic link (on Windows, any reparse
// point) there fails, so that nothing is made private or created where it leads.
[[nodiscard]] std::expected<void, OsError> create_private_directories(const std::string& path,
                                                                      std::size_t own_levels = 0);

// Opens the endpoint's first instance. Fails when another host already serves it; a leftover
// of a host that died does not count.
[[nodiscard]] std::expected<std::unique_ptr<Listener>, OsError> open_bridge_endpoint(
    const BridgeEndpoint& endpoint);

// Connects to the endpoint, waiting while the system reports every instance busy. Fails when
// no host of this user serves it.
[[nodiscard]] std::expected<std::unique_ptr<Connection>, OsError> connect_bridge_endpoint(
    const BridgeEndpoint& endpoint);

// True when a failed open_bridge_endpoint met an endpoint that another running host already
// serves (the first-instance rule), rather than some other failure.
[[nodiscard]] bool is_endpoint_in_use(const OsError& error);

// True when a failed connect_bridge_endpoint met an endpoint that belongs to another user
// (its directory, the pipe's access rule or the owner check kept us out), rather than no
// endpoint at all.
[[nodiscard]] bool is_other_users_endpoint(const OsError& error);

// Which system's rules the shared code follows where the two differ: the browser registration
// (registry or symbolic links) and the path syntax.
enum class HostSystem { kWindows, kLinux };
[[nodiscard]] HostSystem host_system();
// The names the doctor reports: "windows" or "linux", and the build's architecture, such as
// "x86_64".
[[nodiscard]] std::string_view system_name();
[[nodiscard]] std::string_view architecture_name();

// --- Files. Paths are raw text (see above); one that the system cannot take (an embedded
// NUL, ill-formed WTF-8 on Windows) fails like a missing file.

// True when a file or directory is at `path` (its metadata can be read, links followed).
// Every error counts as absence.
[[nodiscard]] bool path_exists(const std::string& path);

// True when the file at `path` is marked read-only: no write permission for anyone (POSIX),
// the read-only attribute (Windows). A user's mark that a program could go around (as root,
// or by renaming over the file) but should not.
[[nodiscard]] bool is_read_only(const std::string& path);

// Creates `path` and every missing folder above it; an existing directory is fine. Relative
// paths count from the current directory; the empty path is nothing to do.
[[nodiscard]] std::expected<void, OsError> create_directories(const std::string& path);

// Creates the file or truncates an existing one and writes all of `data`. No flush to disk.
[[nodiscard]] std::expected<void, OsError> write_file(const std::string& path,
                                                      std::string_view data);

// Renames `from` to `to`, replacing a file already at `to` in one step.
[[nodiscard]] std::expected<void, OsError> rename_replacing(const std::string& from,
                                                            const std::string& to);

// Deletes a file; on Windows a read-only one too (the attribute is cleared first).
[[nodiscard]] std::expected<void, OsError> remove_file(const std::string& path);

// The whole content of a file.
[[nodiscard]] std::expected<std::string, OsError> read_file(const std::string& path);

// The last `max_bytes` of the file at `path` (all of it when it is shorter), for a file that
// someone else may have planted there: only a regular file, not through a symbolic link (or,
// on Windows, any reparse point) at `path`, and opened without waiting on a FIFO or a device;
// anything else fails.
[[nodiscard]] std::expected<std::string, OsError> read_file_tail(const std::string& path,
                                                                 std::uint64_t max_bytes);

// Appends `data` to the file at `path` in one write, creating the file (private to the user)
// when it is missing; returns the file's size afterwards. Other processes may append to the
// same file at the same time; a short line is never split by them.
[[nodiscard]] std::expected<std::uint64_t, OsError> append_file(const std::string& path,
                                                                std::string_view data);

// The names of the directories directly inside `path`, "." and ".." left out, in no
// particular order.
[[nodiscard]] std::expected<std::vector<std::string>, OsError> list_directories(
    const std::string& path);
// The names of the files directly inside `path` (links followed), in no particular order.
[[nodiscard]] std::expected<std::vector<std::string>, OsError> list_files(const std::string& path);

// --- Symbolic links, the Linux form of a browser registration. The Windows side reports
// them unsupported; nothing there calls them.

enum class LinkKind {
  kMissing,  // nothing at the path
  kLink,     // a symbolic link; `target` holds what it points at, unresolved
  kOther,    // a file or directory that is not a link
};
struct LinkReading {
  LinkKind kind = LinkKind::kMissing;
  std::string target;
};
[[nodiscard]] std::expected<LinkReading, OsError> read_link(const std::string& path);

// Makes `path` a symbolic link to `target`. A link already there is replaced in one rename
// (the new link is made beside it first), so a reader never finds the path missing. The caller
// checks that whatever is at `path` is a link or nothing.
[[nodiscard]] std::expected<void, OsError> replace_symlink(const std::string& target,
                                                           const std::string& path);

// --- The registry; `subkey` is relative to the hive, with backslashes. Only the Windows side
// has one: the POSIX side finds no key and reports every change unsupported; the Linux rules
// never call it.
//
// Failures carry the HRESULT of the Win32 code as their code, and as their message the text
// shown to the user: the system's message for the HRESULT without trailing white space, a
// blank and the HRESULT in parentheses, "(0x80070005)"; or the bare "0x80070005" when the
// system has no message for it.

// Which hive, and which of a 64-bit system's two views of HKEY_LOCAL_MACHINE\SOFTWARE: this
// program's own (64-bit) or the 32-bit one (WOW6432Node). The per-user hive's Software key is
// the same in both.
enum class RegistryHive { kCurrentUser, kLocalMachine };
enum class RegistryView { kNative, k32 };
struct RegistryRoot {
  RegistryHive hive = RegistryHive::kCurrentUser;
  RegistryView view = RegistryView::kNative;
  friend bool operator==(const RegistryRoot&, const RegistryRoot&) = default;
};

// True when the key opens for reading (KEY_READ).
[[nodiscard]] bool registry_key_exists(std::string_view subkey, RegistryRoot root = {});

// The key's default value when it is a REG_SZ or REG_EXPAND_SZ (returned unexpanded), with
// trailing NULs dropped; nullopt for a missing key or value, another type, a read error or
// data that is not well-formed UTF-16. An empty string is a value.
[[nodiscard]] std::optional<std::string> registry_read_default(std::string_view subkey,
                                                               RegistryRoot root = {});

// Creates or opens the key (non-volatile, KEY_READ | KEY_WRITE) and sets its default value to
// `value` as a REG_SZ, terminating NUL included. `value` must be valid UTF-8.
[[nodiscard]] std::expected<void, OsError> registry_write_default(std::string_view subkey,
                                                                  std::string_view value,
                                                                  RegistryRoot root = {});

// Deletes the key with all its sub-keys and values.
[[nodiscard]] std::expected<void, OsError> registry_delete_tree(std::string_view subkey,
                                                                RegistryRoot root = {});

// One named value of a key: a number (REG_DWORD, REG_QWORD) or a string (REG_SZ,
// REG_EXPAND_SZ, unexpanded, trailing NULs dropped). Values of other types are left out.
struct RegistryValue {
  std::string name;
  std::optional<std::uint64_t> number;
  std::optional<std::string> text;
};
// Every named value of the key that is a number or well-formed string; empty when the key
// cannot be opened.
[[nodiscard]] std::vector<RegistryValue> registry_read_values(std::string_view subkey,
                                                              RegistryRoot root = {});

// --- Rights.

// Whether this process may change what every user of the computer shares: an elevated
// administrator on Windows, root on POSIX.
[[nodiscard]] bool has_administrator_rights();

// POSIX: whether only an administrator can replace the file at `path`: it and every folder
// above it belong to root and are writable by no one else. Windows says nothing here (the
// rules judge the place by its folder); it answers false.
[[nodiscard]] bool only_administrators_can_replace(const std::string& path);

}  // namespace quorvel::platform

// Defined by src/main.cpp; the platform's process entry (main or wmain) calls it with the
// command-line arguments after the program path, as raw UTF-8 (see above), and exits with
// the status it returns.
int companion_main(std::vector<std::string> args);
