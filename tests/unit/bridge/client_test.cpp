#include "bridge/client.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "fakes/memory_connection.h"
#include "wire/bridge_lines.h"

namespace quorvel::bridge {
namespace {

using namespace std::chrono_literals;

constexpr char kRequestId[] = "0123456789ABCDEF";
constexpr char kOffline[] =
    "Browser extension is offline. Open the Quorvel extension popup and connect the bridge.";

using Reply = std::function<std::string(const std::string& id)>;

// Serves one connection as a host would: reads the request, writes `reply`, closes.
void serve_once(std::shared_ptr<testing::MemoryConnection> host, Reply reply, Json* seen) {
  wire::BridgeLineReader reader(wire::connection_reader(*host));
  const wire::LineRead request = reader.read_value();
  if (seen != nullptr) *seen = request.value;
  (void)host->write_all(reply(request.value.value("id", "")));
  host->close();
}

Expected<Json> exchange_with(const Reply& reply, Json* seen = nullptr) {
  auto [client, host] = testing::memory_connection_pair();
  std::thread server(serve_once, std::shared_ptr<testing::MemoryConnection>(std::move(host)), reply,
                     seen);
  Expected<Json> outcome = exchange(*client, kRequestId, "readReviewDocument", Json{{"a", 1}});
  server.join();
  return outcome;
}

std::string describe(const Expected<Json>& outcome) {
  if (outcome) return "result " + outcome->dump();
  return std::string(wire::code_text(outcome.error())) + ": " +
         wire::shown_message(outcome.error());
}

TEST(BridgeExchange, JudgesEveryResponse) {
  const std::string too_long_pad(kMaxResponseBytes, 'x');
  struct Case {
    const char* name;
    Reply reply;
    std::string want;
  };
  const auto with_id = [](std::string rest) {
    return [rest](const std::string& id) { return R"({"id":")" + id + "\"" + rest + "}\n"; };
  };
  const Case cases[] = {
      {"result", with_id(R"(,"result":{"b":1,"a":2})"), R"(result {"b":1,"a":2})"},
      {"null result", with_id(R"(,"result":null)"), "result null"},
      {"error wins over result",
       with_id(R"(,"result":1,"error":{"code":"DOCUMENT_NOT_FOUND","message":"gone","x":1})"),
       "DOCUMENT_NOT_FOUND: gone"},
      {"foreign code kept", with_id(R"(,"error":{"code":"SOMETHING_NEW","message":"m"})"),
       "SOMETHING_NEW: m"},
      {"error a string", with_id(R"(,"error":"Invalid message")"),
       "INVALID_RESPONSE: Invalid bridge error"},
      {"error without message", with_id(R"(,"error":{"code":"X"})"),
       "INVALID_RESPONSE: Invalid bridge error"},
      {"error code a number", with_id(R"(,"error":{"code":1,"message":"m"})"),
       "INVALID_RESPONSE: Invalid bridge error"},
      {"neither", with_id(""), "INVALID_RESPONSE: Invalid bridge response"},
      {"other id",
       [](const std::string&) {
         return R"({"id":"FEDCBA9876543210","result":1})"
                "\n";
       },
       "INVALID_RESPONSE: Invalid bridge response"},
      {"numeric id",
       [](const std::string&) {
         return R"({"id":1,"result":1})"
                "\n";
       },
       "INVALID_RESPONSE: Invalid bridge response"},
      {"no id",
       [](const std::string&) {
         return R"({"result":1})"
                "\n";
       },
       "INVALID_RESPONSE: Invalid bridge response"},
      {"not an object", [](const std::string&) { return "[1]\n"; },
       "INVALID_RESPONSE: Invalid bridge response"},
      {"not JSON", [](const std::string&) { return "nope\n"; },
       "INVALID_RESPONSE: Invalid bridge response"},
      {"not UTF-8", [](const std::string&) { return "\"\xFF\"\n"; },
       "INVALID_RESPONSE: Invalid bridge response"},
      {"closed without a line", [](const std::string&) { return ""; },
       std::string("EXTENSION_OFFLINE: ") + kOffline},
      {"no final line feed",
       [](const std::string& id) { return R"({"id":")" + id + R"(","result":7})"; }, "result 7"},
      {"CR LF",
       [](const std::string& id) {
         return R"({"id":")" + id +
                R"(","result":8})"
                "\r\n";
       },
       "result 8"},
      {"too long",
       [&](const std::string& id) {
         return R"({"id":")" + id + R"(","result":")" + too_long_pad + "\"}\n";
       },
       "RESULT_TOO_LARGE: Browser bridge response is too large."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(exchange_with(c.reply)), c.want);
  }
}

TEST(BridgeExchange, LineOfExactlyTheLimitIsAccepted) {
  // {"id":"<16>","result":"<pad>"} and a line feed: 38 bytes besides the pad.
  const std::string pad(kMaxResponseBytes - 38, 'x');
  const Reply exact = [&](const std::string& id) {
    return R"({"id":")" + id + R"(","result":")" + pad + "\"}\n";
  };
  EXPECT_TRUE(exchange_with(exact).has_value());
  const Reply over = [&](const std::string& id) {
    return R"({"id":")" + id + R"(","result":")" + pad + "x\"}\n";
  };
  EXPECT_EQ(exchange_with(over).error().code, wire::ErrorCode::kResultTooLarge);
}

TEST(BridgeClient, SendsOneRequestPerCallWithAFreshId) {
  std::vector<Json> seen;
  std::mutex seen_mutex;
  std::condition_variable recorded;
  BridgeClient client(
      [&](const std::string& profile)
          -> std::expected<std::unique_ptr<platform::Connection>, platform::OsError> {
        EXPECT_EQ(profile, "Work_1");
        auto [client_end, host_end] = testing::memory_connection_pair();
        std::thread([&, host = std::shared_ptr<testing::MemoryConnection>(std::move(host_end))] {
          Json request;
          serve_once(
              host,
              [](const std::string& id) {
                return R"({"id":")" + id +
                       R"(","result":"ok"})"
                       "\n";
              },
              &request);
          std::lock_guard lock(seen_mutex);
          seen.push_back(std::move(request));
          recorded.notify_one();
        }).detach();
        return std::move(client_end);
      });
  EXPECT_EQ(ProfileBridge(client, "Work_1")
                .call("readReviewDocument", {Json("a"), Json(1), Json(nullptr), Json::object()}),
            Json("ok"));
  EXPECT_EQ(ProfileBridge(client, "Work_1").call("listFolders", {}), Json("ok"));
  // The detached host threads record what they saw after they answered.
  std::unique_lock lock(seen_mutex);
  recorded.wait_for(lock, 5s, [&] { return seen.size() == 2; });
  ASSERT_EQ(seen.size(), 2u);
  // Each host thread records after it answered: the second may record first.
  if (seen[0]["method"] != "readReviewDocument") std::swap(seen[0], seen[1]);
  EXPECT_EQ(
      seen[0].dump().substr(24),
      R"(,"method":"readReviewDocument","args":{"kernelBridgeVersion":1,"kernelArguments":["a",1,null,{}]}})");
  EXPECT_EQ(seen[1]["args"].dump(), R"({"kernelBridgeVersion":1,"kernelArguments":[]})");
  EXPECT_EQ(seen[0]["id"].get<std::string>().size(), 16u);
  EXPECT_NE(seen[0]["id"], seen[1]["id"]);
}

TEST(BridgeClient, MapsTheWaysACallFails) {
  int connects = 0;
  BridgeClient unreachable(
      [&](const std::string&)
          -> std::expected<std::unique_ptr<platform::Connection>, platform::OsError> {
        ++connects;
        return std::unexpected(platform::OsError{2, "No such file or directory"});
      });
  const Expected<Json> offline = unreachable.call_bridge("default", "m", Json::object());
  EXPECT_EQ(describe(offline), std::string("EXTENSION_OFFLINE: ") + kOffline);

  const Expected<Json> too_many = ProfileBridge(unreachable, "default").call("m", {1, 2, 3, 4, 5});
  EXPECT_EQ(describe(too_many), "INVALID_INPUT: Invalid kernel bridge arguments");
  EXPECT_EQ(too_many.error().fault_domain, wire::FaultDomain::kEdge);
  EXPECT_EQ(connects, 1);  // the refused call never connected

  // A host that never answers: the caller gets its answer at the bound; the worker stays
  // blocked until its connection closes.
  auto [client_end, host_end] = testing::memory_connection_pair();
  std::shared_ptr<testing::MemoryConnection> silent(std::move(host_end));
  std::unique_ptr<platform::Connection> handed(std::move(client_end));
  BridgeClient slow(
      [&](const std::string&)
          -> std::expected<std::unique_ptr<platform::Connection>, platform::OsError> {
        return std::move(handed);
      },
      30ms);
  EXPECT_EQ(describe(slow.call_bridge("default", "m", nullptr)),
            "EXTENSION_OFFLINE: Browser extension did not respond.");
  silent->close();
}

}  // namespace
}  // namespace quorvel::bridge
