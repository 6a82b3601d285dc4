// Passing messages on as their bytes: whenever the scan takes an answer or a request, the line
// it makes is byte for byte the one that parsing and writing again makes; every case it leaves
// to parsing is one where the parsed value decides (the handshake, IDs, escaped names, parts
// that are not compact).
#include "wire/relay.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json.h"
#include "wire/envelopes.h"

namespace quorvel::wire {
namespace {

constexpr char kId[] = "0123456789ABCDEF";

std::string with_id(const std::string& rest) {
  return std::string(R"({"id":")") + kId + "\"" + rest + "}";
}

// The line today's parsed path writes for an answer frame.
std::string parsed_answer_line(const std::string& body) {
  const Json message = *json::parse(body);
  return json::write_compact(relayed_response(message["id"].get<std::string>(), message)) + "\n";
}

TEST(Relay, AnswersTakenAsBytesGiveTheParsedPathsLine) {
  const struct {
    const char* name;
    std::string body;
    RelayScan want;
  } cases[] = {
      {"result", with_id(R"(,"result":{"text":"a\nb","n":[1,-2,1.5]})"), RelayScan::kBytes},
      {"error", with_id(R"(,"error":{"code":"NOT_FOUND","message":"gone"})"), RelayScan::kBytes},
      {"both, error first", with_id(R"(,"error":"x","result":null)"), RelayScan::kBytes},
      {"neither", with_id(""), RelayScan::kBytes},
      {"extra members", with_id(R"(,"extra":[ 1 ],"result":"r","more":{"a":1,"a":2})"),
       RelayScan::kBytes},
      {"ID last", R"({"result":1,"id":"0123456789abcdef"})", RelayScan::kBytes},
      {"UUID ID", R"({"id":"01234567-89ab-CDEF-0123-456789abcdef","result":1})", RelayScan::kBytes},
      {"white space in the envelope", " {\"id\" : \"0123456789ABCDEF\",\r\n\"result\" :\t[1] } ",
       RelayScan::kBytes},
      {"repeated result", with_id(R"(,"result":1,"result":{"a":2})"), RelayScan::kBytes},
      {"repeated ID", R"({"id":"nope","id":"0123456789ABCDEF","result":1})", RelayScan::kBytes},
      {"repeated error", with_id(R"(,"error":{"code":"A"},"error":{"code":"B"})"),
       RelayScan::kBytes},
      {"other method", with_id(R"(,"method":"pong","result":1)"), RelayScan::kBytes},
      {"method not a string", with_id(R"(,"method":["ping"],"result":1)"), RelayScan::kBytes},
      {"ping replaced by a later method", with_id(R"(,"method":"ping","method":"x","result":1)"),
       RelayScan::kBytes},
      {"non-ASCII result", with_id(",\"result\":\"\xE6\x97\xA5\xF0\x9F\x98\x80\""),
       RelayScan::kBytes},
      {"result not compact", with_id(R"(,"result":{"a": 1})"), RelayScan::kParse},
      {"result with a slash escape", with_id(R"(,"result":"\/")"), RelayScan::kParse},
      {"result with an escaped letter", with_id(R"(,"result":"\u0041")"), RelayScan::kParse},
      {"result with a repeated name", with_id(R"(,"result":{"a":1,"a":1})"), RelayScan::kParse},
      {"error not compact", with_id(R"(,"error":{"code":"X","message":"\ud83d\ude00"})"),
       RelayScan::kParse},
      {"ping", with_id(R"(,"method":"ping","payload":{})"), RelayScan::kParse},
      {"escaped ping", with_id(R"(,"method":"\u0070ing")"), RelayScan::kParse},
      {"escaped method", with_id(R"(,"method":"p\"","result":1)"), RelayScan::kParse},
      {"ID breaks the rule", R"({"id":"0123456789ABCDE","result":1})", RelayScan::kParse},
      {"escaped ID", R"({"id":"\u0030123456789ABCDEF","result":1})", RelayScan::kParse},
      {"ID not a string", R"({"id":7,"result":1})", RelayScan::kParse},
      {"no ID", R"({"result":1})", RelayScan::kParse},
      {"escaped member name", with_id(R"(,"\u0072esult":1)"), RelayScan::kParse},
      {"not an object", "[1]", RelayScan::kParse},
      {"not JSON", with_id(",\"result\":1,"), RelayScan::kNotJson},
      {"not UTF-8", with_id(",\"result\":\"\xFF\""), RelayScan::kNotJson},
      {"empty", "", RelayScan::kNotJson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerSpans spans;
    const RelayScan scanned = scan_answer(c.body, spans);
    EXPECT_EQ(scanned, c.want);
    if (scanned == RelayScan::kBytes) {
      EXPECT_EQ(relayed_line(spans), parsed_answer_line(c.body));
    }
  }
}

TEST(Relay, RequestsTakenAsBytesGiveTheParsedPathsText) {
  const struct {
    const char* name;
    std::string line;
    RelayScan want;
  } cases[] = {
      {"method and args", with_id(R"(,"method":"read","args":{"kernelArguments":["d",1]})"),
       RelayScan::kBytes},
      {"no args", with_id(R"(,"method":"list")"), RelayScan::kBytes},
      {"args null", with_id(R"(,"args":null,"method":"list")"), RelayScan::kBytes},
      {"extra members", with_id(R"(,"method":"m","x":{"a":1,"a":1},"args":[])"), RelayScan::kBytes},
      {"escaped method", with_id(R"(,"method":"a\"b\n")"), RelayScan::kBytes},
      {"repeated args", with_id(R"(,"method":"m","args":1,"args":[2])"), RelayScan::kBytes},
      {"white space around members", " { \"method\" : \"m\" , \"id\" : \"0123456789abcdef\" }",
       RelayScan::kBytes},
      {"args not compact", with_id(R"(,"method":"m","args":[1, 2])"), RelayScan::kParse},
      {"method not compact", with_id(R"(,"method":"\u006d")"), RelayScan::kParse},
      {"method not a string", with_id(R"(,"method":1)"), RelayScan::kParse},
      {"no method", with_id(""), RelayScan::kParse},
      {"ID breaks the rule", R"({"id":"x","method":"m"})", RelayScan::kParse},
      {"escaped name", with_id(R"(,"\u006dethod":"m")"), RelayScan::kParse},
      {"not JSON", with_id(R"(,"method":"m")") + "}", RelayScan::kNotJson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestSpans spans;
    const RelayScan scanned = scan_request(c.line, spans);
    EXPECT_EQ(scanned, c.want);
    if (scanned != RelayScan::kBytes) continue;
    const Json request = *json::parse(c.line);
    const std::string* id = bridge_request_id(request);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(spans.id, *id);
    EXPECT_EQ(extension_request_text(spans), json::write_compact(extension_request(*id, request)));
  }
}

}  // namespace
}  // namespace quorvel::wire
