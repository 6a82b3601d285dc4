// The browser's end of the Native Messaging channel: frames to the host's standard input, and
// the loop that reads the host's frames, completes the handshake and answers every forwarded
// request from the Extension.
#pragma once

#include <functional>
#include <mutex>
#include <string_view>

#include "extension.h"
#include "json/json.h"

namespace quorvel::sandbox {

inline constexpr char kSandboxOrigin[] = "chrome-extension://deadbeefcafefacedeadbeefcafeface/";
inline constexpr char kHandshakeId[] = "sandbox-handshake";

// Frames to the host: a 32-bit little-endian length, then compact UTF-8 JSON.
//
// Threading: send() and close() may be called from any thread; one lock covers a frame.
class FrameWriter {
 public:
  explicit FrameWriter(int fd) : fd_(fd) {}
  // False when the message exceeds the 1,048,576 bytes Native Messaging carries, or the
  // host's input is closed.
  bool send(const Json& message);
  // Closes the host's standard input, which ends the host.
  void close();

 private:
  std::mutex mutex_;
  int fd_;
};

[[nodiscard]] Json handshake_message();

struct BrowserEvents {
  // The host accepted the handshake (its "result"), or refused it (its "error").
  std::function<void(const Json& result)> connected;
  std::function<void(const Json& error)> refused;
};

// Runs until the host's standard output ends. Requests are answered one at a time, in
// arrival order, like the extension's single message port.
void serve_host(int from_host, FrameWriter& to_host, Extension& extension,
                const BrowserEvents& events);

}  // namespace quorvel::sandbox
