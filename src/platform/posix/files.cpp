// Files and symbolic links on POSIX.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/fd.h"
#include "platform/posix/os_error.h"

namespace quorvel::platform {
namespace {

using posix::error_from;
using posix::Fd;
using posix::last_error;
using posix::retry_after_signal;

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder above `path`; empty when there is none to create ("a", "/", "").
std::string parent_of(const std::string& path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;  // "a/b/" names the same as "a/b"
  const std::size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
  if (slash == std::string::npos || end == 0) return {};
  std::size_t parent_end = slash;
  while (parent_end > 0 && path[parent_end - 1] == '/') --parent_end;
  return path.substr(0, parent_end);
}

}  // namespace

bool path_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_read_only(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::expected<void, OsError> create_directories(const std::string& path) {
  if (path.empty()) return {};
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  int error = errno;
  if (error != ENOENT) {
    if (is_directory(path)) return {};
    return std::unexpected(error_from(error));
  }
  const std::string parent = parent_of(path);
  if (parent.empty() || parent == path) return std::unexpected(error_from(error));
  if (auto made = create_directories(parent); !made) return made;
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  error = errno;
  // Someone else may have made it in the meantime.
  if (is_directory(path)) return {};
  return std::unexpected(error_from(error));
}

std::expected<void, OsError> write_file(const std::string& path, std::string_view data) {
  const Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return std::unexpected(last_error());
  return posix::write_all_with(
      data, [&fd](const char* bytes, std::size_t size) { return ::write(fd.get(), bytes, size); });
}

std::expected<void, OsError> rename_replacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, OsError> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<std::string, OsError> read_file(const std::string& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(last_error());
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = retry_after_signal(-1, ::read, fd.get(), buffer, sizeof buffer);
    if (n < 0) return std::unexpected(last_error());
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

std::expected<std::string, OsError> read_file_tail(const std::string& path,
                                                   std::uint64_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return std::unexpected(last_error());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(last_error());
  if (!S_ISREG(info.st_mode)) return std::unexpected(error_from(EINVAL));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const std::uint64_t start = size > max_bytes ? size - max_bytes : 0;
  std::string content(static_cast<std::size_t>(size - start), '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    const ssize_t n = retry_after_signal(-1, ::pread, fd.get(), content.data() + got,
                                         content.size() - got, static_cast<off_t>(start + got));
    if (n < 0) return std::unexpected(last_error());
    if (n == 0) break;  // cut short since
    got += static_cast<std::size_t>(n);
  }
  content.resize(got);
  return content;
}

std::expected<std::uint64_t, OsError> append_file(const std::string& path, std::string_view data) {
  const Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return std::unexpected(last_error());
  // One write: O_APPEND keeps it whole beside other processes' lines.
  const ssize_t written = retry_after_signal(-1, ::write, fd.get(), data.data(), data.size());
  if (written < 0) return std::unexpected(last_error());
  if (static_cast<std::size_t>(written) != data.size()) return std::unexpected(error_from(ENOSPC));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(info.st_size);
}

namespace {

// The entries of `path` whose kind (directories without following links, files after
// following them) is the one asked for.
std::expected<std::vector<std::string>, OsError> list_entries(const std::string& path,
                                                              bool directories) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return std::unexpected(last_error());
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    bool wanted = directories ? entry->d_type == DT_DIR : entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN || (!directories && entry->d_type == DT_LNK)) {
      struct stat info {};
      wanted = ::fstatat(::dirfd(directory), entry->d_name, &info,
                         directories ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
               (directories ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode));
    }
    if (wanted) names.emplace_back(name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(directory);
  if (error != 0) return std::unexpected(error_from(error));
  return names;
}

}  // namespace

std::expected<std::vector<std::string>, OsError> list_directories(const std::string& path) {
  return list_entries(path, true);
}

std::expected<std::vector<std::string>, OsError> list_files(const std::string& path) {
  return list_entries(path, false);
}

std::expected<LinkReading, OsError> read_link(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return LinkReading{};
    return std::unexpected(last_error());
  }
  if (!S_ISLNK(info.st_mode)) return LinkReading{LinkKind::kOther, {}};
  // The size lstat reports may be stale or zero (some file systems); grow until it fits.
  std::string target(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      // Replaced by something else between the two calls.
      if (errno == EINVAL) return LinkReading{LinkKind::kOther, {}};
      if (errno == ENOENT) return LinkReading{};
      return std::unexpected(last_error());
    }
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return LinkReading{LinkKind::kLink, std::move(target)};
    }
    target.resize(target.size() * 2);
  }
}

std::expected<void, OsError> replace_symlink(const std::string& target, const std::string& path) {
  const std::string temporary = path + ".tmp";
  // A leftover of an interrupted run would make symlink() fail.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  if (::symlink(target.c_str(), temporary.c_str()) != 0) return std::unexpected(last_error());
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const OsError error = last_error();
    (void)::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace quorvel::platform
