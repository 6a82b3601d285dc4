#include "host/extension_messages.h"

#include <gtest/gtest.h>

#include "fakes/frame_sink.h"

namespace quorvel::host {
namespace {

constexpr char kOrigin[] = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";
constexpr char kInvalid[] = R"({"id":null,"error":"Invalid message"})";

struct Fixture {
  testing::FrameSink sink;
  HostContext host{[this](std::string_view bytes) { return sink.write(bytes); }, kOrigin};

  std::string reply_to(const std::string& message) {
    handle_extension_message(host, Json::parse(message));
    return sink.next_text(std::chrono::milliseconds(100)).value_or("<none>");
  }
  bool ready() {
    std::lock_guard lock(host.state.mutex);
    return host.state.extension_ready;
  }
};

std::string success(const std::string& id, const std::string& extension_version = "") {
  return R"({"id":)" + id +
         R"(,"result":{"companionVersion":"0.3.4","protocolVersion":1,"negotiatedProtocolVersion":1,"minSupportedProtocolVersion":1,"maxSupportedProtocolVersion":1,)" +
         extension_version + R"("extensionOrigin":")" + kOrigin + "\"}}";
}

std::string mismatch(const std::string& code) {
  return R"({"id":"p","error":{"code":")" + code +
         R"(","message":"Update the Quorvel browser component shown in popup settings."}})";
}

TEST(Handshake, NegotiatesEveryBranch) {
  struct Case {
    const char* name;
    std::string payload;
    std::string want;
  };
  const Case cases[] = {
      {"range 1-3", R"({"minSupportedProtocolVersion":1,"maxSupportedProtocolVersion":3})",
       success(R"("p")")},
      {"range 0-1", R"({"minSupportedProtocolVersion":0,"maxSupportedProtocolVersion":1})",
       success(R"("p")")},
      {"range 2-3", R"({"minSupportedProtocolVersion":2,"maxSupportedProtocolVersion":3})",
       mismatch("UPDATE_COMPANION")},
      {"range 0-0", R"({"minSupportedProtocolVersion":0,"maxSupportedProtocolVersion":0})",
       mismatch("UPDATE_EXTENSION")},
      {"unusable pair, single version 1",
       R"({"minSupportedProtocolVersion":3,"maxSupportedProtocolVersion":2,"protocolVersion":1})",
       success(R"("p")")},
      {"single 2", R"({"protocolVersion":2})", mismatch("UPDATE_COMPANION")},
      {"single 0", R"({"protocolVersion":0})", mismatch("UPDATE_EXTENSION")},
      {"only a minimum", R"({"minSupportedProtocolVersion":1})",
       mismatch("BRIDGE_PROTOCOL_MISMATCH")},
      {"strings", R"({"protocolVersion":"1"})", mismatch("BRIDGE_PROTOCOL_MISMATCH")},
      {"1.0", R"({"protocolVersion":1.0})", mismatch("BRIDGE_PROTOCOL_MISMATCH")},
      {"negative", R"({"protocolVersion":-1})", mismatch("BRIDGE_PROTOCOL_MISMATCH")},
      {"empty payload", "{}", mismatch("BRIDGE_PROTOCOL_MISMATCH")},
      // Only the low 32 bits take part in the negotiation.
      {"2^32 + 1", R"({"protocolVersion":4294967297})", success(R"("p")")},
      {"2^32", R"({"protocolVersion":4294967296})", mismatch("UPDATE_EXTENSION")},
      {"huge maximum",
       R"({"minSupportedProtocolVersion":1,"maxSupportedProtocolVersion":18446744073709551615})",
       success(R"("p")")},
      {"extension version echoed", R"({"protocolVersion":1,"extensionVersion":"2.1.0"})",
       success(R"("p")", R"("extensionVersion":"2.1.0",)")},
      {"extension version not a string", R"({"protocolVersion":1,"extensionVersion":2})",
       success(R"("p")")},
      {"payload missing", "", kInvalid},
      {"payload an array", "[]", kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::string payload = c.payload.empty() ? "" : R"(,"payload":)" + c.payload;
    EXPECT_EQ(f.reply_to(R"({"id":"p","method":"ping")" + payload + "}"), c.want);
    EXPECT_EQ(f.ready(), c.want.find("\"result\"") != std::string::npos);
  }
}

TEST(Handshake, ChecksTheEnvelope) {
  Fixture f;
  EXPECT_EQ(f.reply_to("[]"), kInvalid);
  EXPECT_EQ(f.reply_to(R"({"id":7,"method":"ping","payload":{"protocolVersion":1}})"), kInvalid);
  EXPECT_EQ(f.reply_to(R"({"method":"ping","payload":{"protocolVersion":1}})"), kInvalid);
  // Not a handshake: a response whose ID breaks the rule.
  EXPECT_EQ(f.reply_to(R"({"id":"abc","method":"PING","payload":{"protocolVersion":1}})"),
            kInvalid);
  // A response with a valid ID that nobody waits for is dropped without a reply.
  EXPECT_EQ(f.reply_to(R"({"id":"0123456789abcdef","result":1})"), "<none>");
  EXPECT_FALSE(f.ready());
  EXPECT_EQ(f.reply_to(R"({"id":"abc","method":"ping","payload":{"protocolVersion":1}})"),
            success(R"("abc")"));
}

TEST(Handshake, ReadyNeverClears) {
  Fixture f;
  EXPECT_EQ(f.reply_to(R"({"id":"p","method":"ping","payload":{"protocolVersion":1}})"),
            success(R"("p")"));
  EXPECT_EQ(f.reply_to(R"({"id":"p","method":"ping","payload":{"protocolVersion":9}})"),
            mismatch("UPDATE_COMPANION"));
  EXPECT_EQ(f.reply_to(R"({"id":"p","method":"ping"})"), kInvalid);
  EXPECT_TRUE(f.ready());
}

}  // namespace
}  // namespace quorvel::host
