/*
 * Plays the browser's side of Native Messaging: a message goes out as a length-prefixed frame on
 * the host's input, and a reply is read as a length followed by that many bytes. Call handshake
 * when no other reply is pending, because it takes the next frame as its own.
 */
#include "process/fake_extension.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "fakes/frames.h"
#include "wire/frame_codec.h"

namespace quorvel::testing {

EnvChanges bridge_environment(const std::string& home, const std::string& profile) {
  return {{"HOME", home}, {"USERPROFILE", std::nullopt}, {"QUORVEL_BROWSER_PROFILE", profile}};
}

std::string unique_profile() {
  static std::atomic<int> counter{0};
  return "test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

FakeExtension::FakeExtension(const EnvChanges& env, const std::string& origin)
    : host_(companion_command({origin}), env) {}

bool FakeExtension::send_raw(const std::string& body) {
  return host_.write(framed(body));
}

std::optional<Json> FakeExtension::next(std::chrono::milliseconds timeout) {
  const auto header = host_.read_bytes(wire::kFrameLengthBytes, timeout);
  if (!header) return std::nullopt;
  // Each of the two reads gets the full timeout, so one call can wait up to twice that long.
  const auto body = host_.read_bytes(wire::decode_frame_length(*header), timeout);
  if (!body) return std::nullopt;
  return Json::parse(*body);
}

void FakeExtension::handshake() {
  ASSERT_TRUE(
      send(Json::parse(R"({"id":"hello","method":"ping","payload":{"protocolVersion":1}})")));
  const auto reply = next();
  ASSERT_TRUE(reply.has_value()) << host_.error_text();
  ASSERT_TRUE(reply->contains("result")) << reply->dump();
}

}  // namespace quorvel::testing
