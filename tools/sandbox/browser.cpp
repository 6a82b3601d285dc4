/*
 * Plays the browser's part toward a Native Messaging host. serve_host takes one frame at a time
 * from the host's output, sorts it by its "kind" and "id", and either hands a request to the
 * Extension or reports the handshake's outcome through BrowserEvents. Answers go back through
 * FrameWriter, whose lock keeps frames sent by several threads from mixing. handshake_message
 * builds the ping whose id serve_host later looks for; serve_host does not send it itself.
 */
#include "browser.h"

#include <unistd.h>

#include "child.h"
#include "output.h"
#include "version.h"
#include "wire/frame_codec.h"
#include "wire/frame_reader.h"

namespace quorvel::sandbox {
namespace {

Json error_object(const Failure& failure) {
  return Json{{"code", wire::error_code_name(failure.code)}, {"message", failure.message}};
}

// One log line per request: what was asked and what was answered.
std::string request_line(std::string_view method, const Json& args, const Outcome<Json>& outcome) {
  const Json& shown =
      args.is_object() && args.contains("kernelArguments") ? args["kernelArguments"] : args;
  std::string line = std::string(method) + " " + brief(shown, 120) + " -> ";
  if (!outcome)
    return line + std::string(wire::error_code_name(outcome.error().code)) + ": " +
           outcome.error().message;
  if (outcome->is_null()) return line + "null";
  return line + "ok";
}

void answer_request(const Json& request, FrameWriter& to_host, Extension& extension) {
  const Json id = request.value("id", Json());
  // A missing or non-string method becomes an empty name, so the request still goes to the
  // Extension and still gets a frame back under its own id.
  const std::string method =
      request.value("method", Json("")).is_string() ? request["method"].get<std::string>() : "";
  const Json args = request.value("args", Json());
  const Outcome<Json> outcome = extension.answer(method, args);
  log_line(request_line(method, args, outcome));
  Json frame{{"id", id}};
  if (outcome) {
    frame["result"] = *outcome;
  } else {
    frame["error"] = error_object(outcome.error());
  }
  if (!to_host.send(frame)) {
    // The browser would refuse to carry it; tell the agent instead of leaving it waiting.
    const Failure too_large{
        wire::ErrorCode::kResultTooLarge,
        "The answer exceeds the 1,048,576 bytes of a Native Messaging message."};
    (void)to_host.send(Json{{"id", id}, {"error", error_object(too_large)}});
  }
}

}  // namespace

bool FrameWriter::send(const Json& message) {
  const std::string body = json::write_compact(message);
  // The limit applies to the body without its length prefix. It is tested before the cast to 32
  // bits and before any byte is written, so a refused message leaves the stream intact and a
  // shorter one can follow.
  if (body.size() > wire::kMaxFrameBytes) return false;
  const auto length = wire::encode_frame_length(static_cast<std::uint32_t>(body.size()));
  std::string frame(length.begin(), length.end());
  frame += body;
  // The descriptor is tested under the same lock as the write, so close() on another thread cannot
  // slip in between; it waits until the frame is out.
  std::lock_guard lock(mutex_);
  return fd_ >= 0 && write_all(fd_, frame);
}

void FrameWriter::close() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close() harmless and later sends return false, instead of using a number the
  // system may have given to another file.
  fd_ = -1;
}

Json handshake_message() {
  return Json{{"id", kHandshakeId},
              {"method", "ping"},
              {"payload",
               {{"minSupportedProtocolVersion", 1},
                {"maxSupportedProtocolVersion", 1},
                {"extensionVersion", "sandbox-" + std::string(kVersion)}}}};
}

void serve_host(int from_host, FrameWriter& to_host, Extension& extension,
                const BrowserEvents& events) {
  const wire::ByteReader reader =
      [from_host](std::span<char> buffer) -> std::expected<std::size_t, platform::OsError> {
    return read_some(from_host, buffer.data(), buffer.size());
  };
  for (;;) {
    const wire::FrameRead frame = wire::read_frame(reader);
    if (frame.kind != wire::FrameRead::Kind::kMessage) return;
    const auto message = json::parse(frame.body);
    // The frame's end is known even when its body is not a JSON object, so the loop can go on with
    // the next one.
    if (!message || !message->is_object()) {
      log_line("unexpected frame from the host: " + brief(frame.body));
      continue;
    }
    if (message->value("kind", Json()) == "mcp-request") {
      answer_request(*message, to_host, extension);
    } else if (message->value("id", Json()) == kHandshakeId && message->contains("result")) {
      events.connected((*message)["result"]);
    } else if (message->value("id", Json()) == kHandshakeId && message->contains("error")) {
      events.refused((*message)["error"]);
    } else {
      log_line("unexpected message from the host: " + brief(*message));
    }
  }
}

}  // namespace quorvel::sandbox
