// The host's one writer of Native Messaging frames to the extension, shared by all of its
// threads.
//
// Threading: send() may be called from any thread; one lock covers the whole frame, so
// frames never interleave. No other lock may be held while calling it.
#pragma once

#include <functional>
#include <mutex>
#include <string_view>

#include "json/json.h"

namespace quorvel::host {

class ExtensionWriter {
 public:
  // `output` writes all of its bytes or fails.
  using Output = std::function<bool(std::string_view bytes)>;
  explicit ExtensionWriter(Output output) : output_(std::move(output)) {}

  // Writes the value as one frame. A value whose text exceeds the limit is dropped, and a
  // failed write is ignored: the extension simply does not get the message. False in both
  // cases, for the caller's log.
  bool send(const Json& value);
  // The same for a value already serialized compactly.
  bool send_text(std::string_view compact);

 private:
  std::mutex mutex_;
  Output output_;
};

}  // namespace quorvel::host
