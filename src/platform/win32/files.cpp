// Files on Windows. Paths go to the wide-character functions as UTF-16; mixed separators are
// the system's business.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/os_error.h"
#include "platform/win32/wide.h"

namespace quorvel::platform {
namespace {

// Closes its file handle when it goes.
class File {
 public:
  explicit File(HANDLE handle) : handle_(handle) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (valid()) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::expected<std::wstring, OsError> wide_path(const std::string& path) {
  std::optional<std::wstring> wide = win32::widen(path);
  if (!wide) return std::unexpected(win32::os_error(ERROR_INVALID_NAME));
  return *std::move(wide);
}

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool is_directory(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder above `path`; empty when there is none ("a", "C:\", "C:").
std::wstring parent_of(const std::wstring& path) {
  std::size_t end = path.size();
  while (end > 0 && is_separator(path[end - 1])) --end;
  std::size_t pos = end;
  while (pos > 0 && !is_separator(path[pos - 1])) --pos;
  if (pos == 0) return {};
  std::size_t parent_end = pos;
  while (parent_end > 0 && is_separator(path[parent_end - 1])) --parent_end;
  // "C:\x": the parent is the root itself, which needs its separator.
  if (parent_end == 0 || (parent_end == 2 && path[1] == L':')) return path.substr(0, pos);
  return path.substr(0, parent_end);
}

std::expected<void, OsError> create_directories_wide(const std::wstring& path) {
  if (path.empty()) return {};
  if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
  DWORD error = ::GetLastError();
  if (error != ERROR_PATH_NOT_FOUND) {
    if (is_directory(path)) return {};
    return std::unexpected(win32::os_error(error));
  }
  const std::wstring parent = parent_of(path);
  if (parent.empty() || parent == path) return std::unexpected(win32::os_error(error));
  if (auto made = create_directories_wide(parent); !made) return made;
  if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
  error = ::GetLastError();
  if (is_directory(path)) return {};
  return std::unexpected(win32::os_error(error));
}

OsError unsupported() {
  return win32::os_error(ERROR_NOT_SUPPORTED);
}

}  // namespace

bool path_exists(const std::string& path) {
  const auto wide = wide_path(path);
  if (!wide) return false;
  // Opening with no access rights reads the metadata of the link's target; backup semantics
  // let a directory open too.
  File file(::CreateFileW(wide->c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.valid()) return true;
  // A file held open without sharing still exists.
  if (::GetLastError() == ERROR_SHARING_VIOLATION) {
    return ::GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  return false;
}

bool is_read_only(const std::string& path) {
  const auto wide = wide_path(path);
  if (!wide) return false;
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::expected<void, OsError> create_directories(const std::string& path) {
  const auto wide = wide_path(path);
  if (!wide) return std::unexpected(wide.error());
  return create_directories_wide(*wide);
}

std::expected<void, OsError> write_file(const std::string& path, std::string_view data) {
  const auto wide = wide_path(path);
  if (!wide) return std::unexpected(wide.error());
  File file(::CreateFileW(wide->c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(win32::last_os_error());
  while (!data.empty()) {
    const DWORD size = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!::WriteFile(file.get(), data.data(), size, &written, nullptr)) {
      return std::unexpected(win32::last_os_error());
    }
    data.remove_prefix(written);
  }
  return {};
}

std::expected<void, OsError> rename_replacing(const std::string& from, const std::string& to) {
  const auto wide_from = wide_path(from);
  if (!wide_from) return std::unexpected(wide_from.error());
  const auto wide_to = wide_path(to);
  if (!wide_to) return std::unexpected(wide_to.error());
  if (!::MoveFileExW(wide_from->c_str(), wide_to->c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return std::unexpected(win32::last_os_error());
  }
  return {};
}

std::expected<void, OsError> remove_file(const std::string& path) {
  const auto wide = wide_path(path);
  if (!wide) return std::unexpected(wide.error());
  // DeleteFileW refuses a read-only file.
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    (void)::SetFileAttributesW(wide->c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  if (!::DeleteFileW(wide->c_str())) return std::unexpected(win32::last_os_error());
  return {};
}

std::expected<std::string, OsError> read_file(const std::string& path) {
  const auto wide = wide_path(path);
  if (!wide) return std::unexpected(wide.error());
  File file(::CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(win32::last_os_error());
  std::string content;
  char buffer[16384];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
      return std::unexpected(win32::last_os_error());
    }
    if (n == 0) return content;
    content.append(buffer, n);
  }
}

std::expected<std::string, OsError> read_file_tail(const std::string& path,
                                                   std::uint64_t max_bytes) {
  const auto wide = wide_path(path);
  if (!wide) return std::unexpected(wide.error());
  // The reparse point itself, not what it leads to: it is then refused below.
  File file(::CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return std::unexpected(win32::last_os_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return std::unexpected(win32::os_error(ERROR_INVALID_PARAMETER));
  }
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  const std::uint64_t start = size > max_bytes ? size - max_bytes : 0;
  LARGE_INTEGER offset{};
  offset.QuadPart = static_cast<LONGLONG>(start);
  if (!::SetFilePointerEx(file.get(), offset, nullptr, FILE_BEGIN)) {
    return std::unexpected(win32::last_os_error());
  }
  std::string content(static_cast<std::size_t>(size - start), '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    const DWORD want =
        content.size() - got > (1u << 30) ? (1u << 30) : static_cast<DWORD>(content.size() - got);
    DWORD n = 0;
    if (!::ReadFile(file.get(), content.data() + got, want, &n, nullptr)) {
      return std::unexpected(win32::last_os_error());
    }
    if (n == 0) break;  // cut short since
    got += n;
  }
  content.resize(got);
  return content;
}

std::expected<std::uint64_t, OsError> append_file(const std::string& path, std::string_view data) {
  const auto wide = wide_path(path);
  if (!wide) return std::unexpected(wide.error());
  // Append-only access makes every write land at the end, whoever else appends.
  File file(::CreateFileW(wide->c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, kShareAll,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(win32::last_os_error());
  if (data.size() > (1u << 30)) return std::unexpected(win32::os_error(ERROR_INVALID_PARAMETER));
  DWORD written = 0;
  if (!::WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) ||
      written != data.size()) {
    return std::unexpected(win32::last_os_error());
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return std::unexpected(win32::last_os_error());
  return static_cast<std::uint64_t>(size.QuadPart);
}

namespace {

std::expected<std::vector<std::string>, OsError> list_entries(const std::string& path,
                                                              bool directories) {
  auto pattern = wide_path(path);
  if (!pattern) return std::unexpected(pattern.error());
  if (!pattern->empty() && !is_separator(pattern->back())) *pattern += L'\\';
  *pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW(
      pattern->c_str(), FindExInfoBasic, &found,
      directories ? FindExSearchLimitToDirectories : FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return std::unexpected(win32::last_os_error());
  std::vector<std::string> names;
  do {
    if (((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != directories) continue;
    const std::wstring_view name(found.cFileName);
    if (name == L"." || name == L"..") continue;
    names.push_back(win32::narrow(name));
  } while (::FindNextFileW(search, &found));
  const DWORD error = ::GetLastError();
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return std::unexpected(win32::os_error(error));
  return names;
}

}  // namespace

std::expected<std::vector<std::string>, OsError> list_directories(const std::string& path) {
  return list_entries(path, true);
}

std::expected<std::vector<std::string>, OsError> list_files(const std::string& path) {
  return list_entries(path, false);
}

std::expected<LinkReading, OsError> read_link(const std::string& /*path*/) {
  return std::unexpected(unsupported());
}

std::expected<void, OsError> replace_symlink(const std::string& /*target*/,
                                             const std::string& /*path*/) {
  return std::unexpected(unsupported());
}

}  // namespace quorvel::platform
