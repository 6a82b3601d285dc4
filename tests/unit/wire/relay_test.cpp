// Passing messages on as their bytes: whatever form a message comes in, the line the relay makes
// is byte for byte the one made from its parsed value; a message goes on unparsed whenever its
// parts are already in the writer's form, and is rewritten into that form once otherwise.
#include "wire/relay.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json.h"

namespace quorvel::wire {
namespace {

constexpr char kId[] = "0123456789ABCDEF";

std::string with_id(const std::string& rest) {
  std::string text = R"({"id":")";
  text += kId;
  text += '"';
  text += rest;
  text += '}';
  return text;
}

// The `BridgeResponse` made from the parsed answer: "id", then "result" and "error" if it has
// them.
std::string parsed_answer_line(const std::string& body) {
  const Json message = *json::parse(body);
  Json response = Json::object();
  response["id"] = message["id"];
  for (const char* name : {"result", "error"}) {
    if (message.contains(name)) response[name] = message[name];
  }
  return json::write_compact(response) + "\n";
}

// The `ExtensionRequest` made from the parsed request; "args" null when it has none.
std::string parsed_extension_request(const std::string& line) {
  const Json request = *json::parse(line);
  Json message = Json::object();
  message["id"] = request["id"];
  message["kind"] = "mcp-request";
  message["method"] = request["method"];
  message["args"] = request.contains("args") ? request["args"] : Json(nullptr);
  return json::write_compact(message);
}

TEST(Relay, AnswersGiveTheParsedAnswersLine) {
  const struct {
    const char* name;
    std::string body;
    AnswerKind want;
    bool rewritten;
  } cases[] = {
      {"result", with_id(R"(,"result":{"text":"a\nb","n":[1,-2,1.5]})"), AnswerKind::kAnswer,
       false},
      {"error", with_id(R"(,"error":{"code":"NOT_FOUND","message":"gone"})"), AnswerKind::kAnswer,
       false},
      {"both, error first", with_id(R"(,"error":"x","result":null)"), AnswerKind::kAnswer, false},
      {"neither", with_id(""), AnswerKind::kAnswer, false},
      {"extra members", with_id(R"(,"extra":[ 1 ],"result":"r","more":{"a":1,"a":2})"),
       AnswerKind::kAnswer, false},
      {"ID last", R"({"result":1,"id":"0123456789abcdef"})", AnswerKind::kAnswer, false},
      {"UUID ID", R"({"id":"01234567-89ab-CDEF-0123-456789abcdef","result":1})",
       AnswerKind::kAnswer, false},
      {"white space in the envelope", " {\"id\" : \"0123456789ABCDEF\",\r\n\"result\" :\t[1] } ",
       AnswerKind::kAnswer, false},
      {"repeated result", with_id(R"(,"result":1,"result":{"a":2})"), AnswerKind::kAnswer, false},
      {"repeated ID", R"({"id":"nope","id":"0123456789ABCDEF","result":1})", AnswerKind::kAnswer,
       false},
      {"repeated error", with_id(R"(,"error":{"code":"A"},"error":{"code":"B"})"),
       AnswerKind::kAnswer, false},
      {"other method", with_id(R"(,"method":"pong","result":1)"), AnswerKind::kAnswer, false},
      {"method not a string", with_id(R"(,"method":["ping"],"result":1)"), AnswerKind::kAnswer,
       false},
      {"ping replaced by a later method", with_id(R"(,"method":"ping","method":"x","result":1)"),
       AnswerKind::kAnswer, false},
      {"method with the writer's escape", with_id(R"(,"method":"p\"","result":1)"),
       AnswerKind::kAnswer, false},
      {"name with the writer's escape", with_id(R"(,"a\"b":1,"result":2)"), AnswerKind::kAnswer,
       false},
      {"non-ASCII result", with_id(",\"result\":\"\xE6\x97\xA5\xF0\x9F\x98\x80\""),
       AnswerKind::kAnswer, false},
      {"result not compact", with_id(R"(,"result":{"a": 1})"), AnswerKind::kAnswer, true},
      {"result with a slash escape", with_id(R"(,"result":"\/")"), AnswerKind::kAnswer, true},
      {"result with an escaped letter", with_id(R"(,"result":"\u0041")"), AnswerKind::kAnswer,
       true},
      {"result with a repeated name", with_id(R"(,"result":{"a":1,"a":1})"), AnswerKind::kAnswer,
       true},
      {"error not compact", with_id(R"(,"error":{"code":"X","message":"\ud83d\ude00"})"),
       AnswerKind::kAnswer, true},
      {"escaped ID", R"({"id":"\u0030123456789ABCDEF","result":1})", AnswerKind::kAnswer, true},
      {"escaped member name", with_id(R"(,"\u0072esult":1)"), AnswerKind::kAnswer, true},
      {"escaped name in white space", R"( {"\u0069d":"0123456789ABCDEF", "result":[1 ]})",
       AnswerKind::kAnswer, true},
      {"escaped method", with_id(R"(,"method":"\u0070ong","result":1)"), AnswerKind::kAnswer, true},
      {"ping", with_id(R"(,"method":"ping","payload":{})"), AnswerKind::kHandshake, false},
      {"ping with any ID", R"({"id":"a\"b","method":"ping","payload":{ }})", AnswerKind::kHandshake,
       false},
      {"escaped ping", with_id(R"(,"method":"\u0070ing")"), AnswerKind::kHandshake, true},
      {"ID breaks the rule", R"({"id":"0123456789ABCDE","result":1})", AnswerKind::kBadId, false},
      {"ID with the writer's escape", R"({"id":"0123456789ABCDE\"","result":1})",
       AnswerKind::kBadId, false},
      {"escaped ID that breaks the rule", R"({"id":"\u0030","result":{ }})", AnswerKind::kBadId,
       true},
      {"ID not a string", R"({"id":7,"result":1})", AnswerKind::kNoId, false},
      {"no ID", R"({"result":1})", AnswerKind::kNoId, false},
      {"not an object", "[1]", AnswerKind::kNotObject, false},
      {"not JSON", with_id(",\"result\":1,"), AnswerKind::kNotJson, false},
      {"not UTF-8", with_id(",\"result\":\"\xFF\""), AnswerKind::kNotJson, false},
      {"empty", "", AnswerKind::kNotJson, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerSpans spans;
    std::string rewritten = "left over";
    EXPECT_EQ(scan_answer(c.body, spans, rewritten), c.want);
    EXPECT_EQ(!rewritten.empty(), c.rewritten);
    if (c.rewritten) {
      EXPECT_EQ(rewritten, json::write_compact(*json::parse(c.body)));
    }
    if (c.want == AnswerKind::kAnswer) {
      EXPECT_EQ(spans.id, (*json::parse(c.body))["id"].get<std::string>());
      EXPECT_EQ(relayed_line(spans), parsed_answer_line(c.body));
    }
  }
}

TEST(Relay, RequestsGiveTheParsedRequestsText) {
  const struct {
    const char* name;
    std::string line;
    RequestKind want;
    bool rewritten;
  } cases[] = {
      {"method and args", with_id(R"(,"method":"read","args":{"kernelArguments":["d",1]})"),
       RequestKind::kRequest, false},
      {"no args", with_id(R"(,"method":"list")"), RequestKind::kRequest, false},
      {"args null", with_id(R"(,"args":null,"method":"list")"), RequestKind::kRequest, false},
      {"extra members", with_id(R"(,"method":"m","x":{"a":1,"a":1},"args":[])"),
       RequestKind::kRequest, false},
      {"method with the writer's escapes", with_id(R"(,"method":"a\"b\n")"), RequestKind::kRequest,
       false},
      {"repeated args", with_id(R"(,"method":"m","args":1,"args":[2])"), RequestKind::kRequest,
       false},
      {"white space around members", " { \"method\" : \"m\" , \"id\" : \"0123456789abcdef\" }",
       RequestKind::kRequest, false},
      {"args not compact", with_id(R"(,"method":"m","args":[1, 2])"), RequestKind::kRequest, true},
      {"method not compact", with_id(R"(,"method":"\u006d")"), RequestKind::kRequest, true},
      {"escaped name", with_id(R"(,"\u006dethod":"m")"), RequestKind::kRequest, true},
      {"escaped ID", R"({"id":"\u0030123456789ABCDEF","method":"m"})", RequestKind::kRequest, true},
      {"method not a string", with_id(R"(,"method":1)"), RequestKind::kMalformed, false},
      {"no method", with_id(""), RequestKind::kMalformed, false},
      {"ID breaks the rule", R"({"id":"x","method":"m"})", RequestKind::kMalformed, false},
      {"ID not a string", R"({"id":1,"method":"m"})", RequestKind::kMalformed, false},
      {"escaped ID that breaks the rule", R"({"id":"\u0030","method":"m","args":[ ]})",
       RequestKind::kMalformed, true},
      {"not an object", R"(["0123456789ABCDEF","m"])", RequestKind::kMalformed, false},
      {"not JSON", with_id(R"(,"method":"m")") + "}", RequestKind::kNotJson, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestSpans spans;
    std::string rewritten = "left over";
    EXPECT_EQ(scan_request(c.line, spans, rewritten), c.want);
    EXPECT_EQ(!rewritten.empty(), c.rewritten);
    if (c.rewritten) {
      EXPECT_EQ(rewritten, json::write_compact(*json::parse(c.line)));
    }
    if (c.want != RequestKind::kRequest) continue;
    const Json request = *json::parse(c.line);
    EXPECT_EQ(spans.id, request["id"].get<std::string>());
    EXPECT_EQ(string_text(spans.method), request["method"].get<std::string>());
    EXPECT_EQ(extension_request_text(spans), parsed_extension_request(c.line));
  }
}

TEST(Relay, StringTextUndoesTheWritersEscapes) {
  for (const std::string& text : {std::string(), std::string("plain"), std::string("a\"b\\c/d"),
                                  std::string("\b\f\n\r\t"), std::string("\x01\x1f\x7f", 3),
                                  std::string("\0z", 2), std::string("\xC3\xA9\xF0\x9F\x98\x80")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(string_text(json::write_compact(Json(text))), text);
  }
}

}  // namespace
}  // namespace quorvel::wire
