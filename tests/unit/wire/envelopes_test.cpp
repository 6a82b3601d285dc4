// The bridge request ID rule, and the envelopes as the two ends build them.
#include "wire/envelopes.h"

#include <gtest/gtest.h>

namespace quorvel::wire {
namespace {

TEST(RequestId, FollowsTheRule) {
  for (const char* good :
       {"0123456789ABCDEF", "zzzzzzzzzzzzzzzz", "00000000-0000-0000-0000-000000000000",
        "ABCDEFab-cdef-0123-4567-89abcdefABCD"}) {
    EXPECT_TRUE(is_bridge_request_id(good)) << good;
  }
  for (const char* bad :
       {"", "0123456789ABCDE", "0123456789ABCDEF0", "0123456789ABCDE_", "0123456789ABCDE\xC3\xA9",
        "00000000-0000-0000-0000-00000000000g", "000000000000-0000-0000-000000000000-",
        "{00000000-0000-0000-0000-0000000000}"}) {
    EXPECT_FALSE(is_bridge_request_id(bad)) << bad;
  }
}

TEST(Envelopes, KeepTheirMembersInOrder) {
  EXPECT_EQ(json::write_compact(bridge_request("0123456789ABCDEF", "m", Json{{"b", 1}, {"a", 2}})),
            R"({"id":"0123456789ABCDEF","method":"m","args":{"b":1,"a":2}})");
  EXPECT_EQ(json::write_compact(extension_request("I", Json{{"method", "m"}, {"id", "I"}})),
            R"({"id":"I","kind":"mcp-request","method":"m","args":null})");
  EXPECT_EQ(json::write_compact(error_response("I", ErrorCode::kInvalidInput, "m")),
            R"({"id":"I","error":{"code":"INVALID_INPUT","message":"m"}})");
  // Relayed: "result" before "error" whatever the answer's order; nothing else comes along.
  EXPECT_EQ(json::write_compact(relayed_response(
                "I", Json::parse(R"({"error":{"z":1,"a":2},"extra":0,"id":"I","result":[1]})"))),
            R"({"id":"I","result":[1],"error":{"z":1,"a":2}})");
  EXPECT_EQ(json::write_compact(relayed_response("I", Json::parse(R"({"id":"I"})"))),
            R"({"id":"I"})");
}

TEST(Envelopes, TheHeadOfALongRequestGivesItsIdAndMethod) {
  struct Case {
    const char* head;
    std::optional<std::string> id;
    std::optional<std::string> method;
    bool malformed;
  };
  const Case cases[] = {
      {R"({"id":"0123456789ABCDEF","method":"m","args":{"text":"abc)", "0123456789ABCDEF", "m",
       false},
      // Members before them are skipped whatever they hold; escapes are undone.
      {R"( { "args" : [1, {"a":"]}\""}], "x":true ,"method":"r\u0065ad","id":"A\u0042")", "AB",
       "read", false},
      {R"({"id":"0123456789ABCDEF","id":"FEDCBA9876543210","args":"x)", "FEDCBA9876543210",
       std::nullopt, false},
      // A value that the head cuts short does not count.
      {R"({"method":"m","id":"01234567)", std::nullopt, "m", false},
      {R"({"args":[1,2,{"id":"0123456789ABCDEF",)", std::nullopt, std::nullopt, false},
      {R"({"id":7,"method":"m")", std::nullopt, std::nullopt, true},
      {R"({"method":["m"],"id":"0123456789ABCDEF")", std::nullopt, std::nullopt, true},
      {R"(["0123456789ABCDEF")", std::nullopt, std::nullopt, true},
      {R"({"id" "0123456789ABCDEF")", std::nullopt, std::nullopt, true},
      {"", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    const RequestHead head = scan_request_head(c.head);
    EXPECT_EQ(head.id, c.id);
    EXPECT_EQ(head.method, c.method);
    EXPECT_EQ(head.malformed, c.malformed);
  }
}

TEST(Envelopes, RequestIdOnlyOfAWellFormedRequest) {
  struct Case {
    const char* request;
    const char* want;  // nullptr: not well-formed
  };
  const Case cases[] = {
      {R"({"id":"0123456789ABCDEF","method":"m"})", "0123456789ABCDEF"},
      {R"({"method":"m","id":"0123456789ABCDEF","args":1,"x":2})", "0123456789ABCDEF"},
      {R"({"id":"0123456789ABCDEF"})", nullptr},
      {R"({"id":"0123456789ABCDEF","method":1})", nullptr},
      {R"({"id":"short","method":"m"})", nullptr},
      {R"({"id":1,"method":"m"})", nullptr},
      {R"(["0123456789ABCDEF","m"])", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const Json request = Json::parse(c.request);
    const std::string* id = bridge_request_id(request);
    if (c.want == nullptr) {
      EXPECT_EQ(id, nullptr);
    } else {
      ASSERT_NE(id, nullptr);
      EXPECT_EQ(*id, c.want);
    }
  }
}

}  // namespace
}  // namespace quorvel::wire
