// Starts a program the way a browser starts a Native Messaging host: standard input and
// output on pipes, standard error shared with ours. The child is tied to our life: it gets
// SIGTERM when the thread that started it ends (so start it from the main thread), and its
// standard input ends with us too.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::sandbox {

struct Child {
  pid_t pid = -1;
  int input = -1;   // we write, the child reads it as its standard input
  int output = -1;  // the child's standard output, for us to read
};

// `argv[0]` is a path (no PATH lookup). `set_env` is added to our environment.
[[nodiscard]] std::expected<Child, std::string> start_child(
    const std::vector<std::string>& argv,
    const std::vector<std::pair<std::string, std::string>>& set_env);

// Reads up to `size` bytes; 0 at the end of the stream or on an error.
[[nodiscard]] std::size_t read_some(int fd, char* buffer, std::size_t size);
// Writes all of `data`; false when the reader has gone.
[[nodiscard]] bool write_all(int fd, std::string_view data);

}  // namespace quorvel::sandbox
