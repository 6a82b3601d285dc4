// A scripted stand-in for the browser and the extension: starts the real host with its
// standard streams on pipes, exactly as a browser would, and speaks Native Messaging to it.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "process/harness.h"

namespace quorvel::testing {

using Json = nlohmann::ordered_json;

inline constexpr char kTestOrigin[] = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";

// The environment of one test's host and its clients: a home of its own and a profile name
// that no other test uses.
EnvChanges bridge_environment(const std::string& home, const std::string& profile);
std::string unique_profile();

// A test with a bridge of its own: a fresh home and profile for its host and clients.
class BridgeTest : public ::testing::Test {
 protected:
  std::string home_ = temp_directory();
  std::string profile_ = unique_profile();
  EnvChanges env() const { return bridge_environment(home_, profile_); }
};

class FakeExtension {
 public:
  explicit FakeExtension(const EnvChanges& env, const std::string& origin = kTestOrigin);

  // Writes one frame (the 4-byte length, then the body).
  bool send_raw(const std::string& body);
  bool send(const Json& message) { return send_raw(message.dump()); }
  // The next frame from the host.
  std::optional<Json> next(std::chrono::milliseconds timeout = 10s);
  // Sends a ping and checks that the host accepted it.
  void handshake();

  ChildProcess& host() { return host_; }

 private:
  ChildProcess host_;
};

}  // namespace quorvel::testing
