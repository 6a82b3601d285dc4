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
    handle_extension_message(host, message);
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
  // Frames that are not one JSON value.
  EXPECT_EQ(f.reply_to(""), kInvalid);
  EXPECT_EQ(f.reply_to(R"({"id":"p"} {})"), kInvalid);
  EXPECT_EQ(f.reply_to("{\"id\":\"p\",\"result\":\"\xFF\"}"), kInvalid);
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

// A message that is not in the compact writer's form is answered as its rewrite would be.
TEST(Handshake, ReadsMessagesInAnyForm) {
  const struct {
    const char* name;
    const char* message;
    std::string want;
  } cases[] = {
      {"escaped ping", R"({"id":"p","method":"\u0070ing","payload":{"protocolVersion":1}})",
       success(R"("p")")},
      {"white space",
       R"( { "id" : "p" , "method" : "ping" , "payload" : { "protocolVersion" : 1 } } )",
       success(R"("p")")},
      {"escaped member name", R"({"\u0069d":"p","method":"ping","payload":{"protocolVersion":1}})",
       success(R"("p")")},
      {"repeated method, ping last",
       R"({"id":"p","method":"x","method":"ping","payload":{"protocolVersion":1}})",
       success(R"("p")")},
      {"repeated method, ping first",
       R"({"id":"p","method":"ping","method":"x","payload":{"protocolVersion":1}})", kInvalid},
      {"escaped ID", R"({"id":"\u0070","method":"ping","payload":{"protocolVersion":1}})",
       success(R"("p")")},
      {"ID with an escape it keeps",
       R"({"id":"a\"b","method":"ping","payload":{"protocolVersion":1}})", success(R"("a\"b")")},
      {"escaped letters in a response ID", R"({"id":"\u0030123456789abcdeF","result":1})",
       "<none>"},
      {"escape in a response ID", R"({"id":"0123456789abcde\"","result":1})", kInvalid},
      {"ID not a string", R"({"id":["p"],"method":"ping"})", kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    EXPECT_EQ(f.reply_to(c.message), c.want);
  }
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
