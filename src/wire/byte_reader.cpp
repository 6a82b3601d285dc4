#include "wire/byte_reader.h"

namespace quorvel::wire {

ByteReader stdin_reader() {
  return [](std::span<char> buffer) { return platform::read_stdin(buffer); };
}

ByteReader connection_reader(platform::Connection& connection) {
  return [&connection](std::span<char> buffer) { return connection.read(buffer); };
}

}  // namespace quorvel::wire
