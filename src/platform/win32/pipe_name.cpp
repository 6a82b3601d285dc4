#include "platform/win32/pipe_name.h"

namespace quorvel::platform::win32 {

std::string bridge_pipe_path(std::string_view user_sid, std::string_view profile) {
  std::string path = "\\\\.\\pipe\\quorvel-browser-";
  path += user_sid;
  path += '-';
  path += profile;
  return path;
}

}  // namespace quorvel::platform::win32
