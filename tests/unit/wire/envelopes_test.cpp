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
  EXPECT_EQ(json::write_compact(error_response("I", ErrorCode::kInvalidInput, "m")),
            R"({"id":"I","error":{"code":"INVALID_INPUT","message":"m"}})");
  EXPECT_EQ(json::write_compact(error_object(ErrorCode::kRequestTooLarge, "m")),
            R"({"code":"REQUEST_TOO_LARGE","message":"m"})");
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

}  // namespace
}  // namespace quorvel::wire
