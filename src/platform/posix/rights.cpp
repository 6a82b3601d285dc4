// Who may change what every user of the computer shares.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace quorvel::platform {

bool has_administrator_rights() {
  return ::geteuid() == 0;
}

bool only_administrators_can_replace(const std::string& path) {
  // The file itself after every link, then each folder up to the root: anyone who may write
  // one of them may put another program in its place.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  std::string current = resolved;
  std::free(resolved);
  for (bool folder = false;; folder = true) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) return false;
    if (info.st_uid != 0) return false;
    // In a sticky folder (/tmp) only the owner of an entry, the folder's owner or root may
    // rename or remove it, and both are root here: others may write there, but not replace
    // what root put there.
    const bool others_may_write = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (others_may_write && !(folder && (info.st_mode & S_ISVTX) != 0)) return false;
    if (current == "/") return true;
    const std::size_t slash = current.find_last_of('/');
    current = slash == 0 ? std::string("/") : current.substr(0, slash);
  }
}

}  // namespace quorvel::platform
