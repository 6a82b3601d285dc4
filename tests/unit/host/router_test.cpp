#include "host/router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fakes/frame_sink.h"
#include "fakes/memory_connection.h"
#include "host/extension_messages.h"
#include "wire/bridge_lines.h"

namespace quorvel::host {
namespace {

using namespace std::chrono_literals;

constexpr char kOrigin[] = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";
constexpr char kId[] = "0123456789ABCDEF";
constexpr char kNotConnected[] =
    R"({"code":"EXTENSION_OFFLINE","message":"Open the Quorvel extension popup and connect the browser bridge."})";
constexpr char kDuplicate[] =
    R"({"code":"INVALID_INPUT","message":"Duplicate bridge request ID."})";
constexpr char kTooLarge[] =
    R"({"code":"REQUEST_TOO_LARGE","message":"This request exceeds the browser bridge message limit."})";
constexpr char kNoAnswer[] =
    R"({"code":"EXTENSION_OFFLINE","message":"Browser extension did not respond."})";

// A host with a served connection, driven from the client's end and the extension's side.
class Router : public ::testing::Test {
 protected:
  struct Client {
    std::unique_ptr<testing::MemoryConnection> end;
    std::unique_ptr<wire::BridgeLineReader> reader;
    std::thread server;

    std::string ask(const std::string& line) {
      send(line);
      return answer();
    }
    void send(const std::string& line) { ASSERT_TRUE(end->write_all(line + "\n")); }
    std::string answer() {
      const wire::LineRead read = reader->read_value();
      return read.kind == wire::LineRead::Kind::kValue ? read.value.dump() : "<closed>";
    }
  };

  void SetUp() override { host_ = make_host(5s); }
  void TearDown() override {
    for (auto& client : clients_) {
      client->end->close();
      if (client->server.joinable()) client->server.join();
    }
  }

  std::shared_ptr<HostContext> make_host(std::chrono::milliseconds wait,
                                         std::string log_directory = {}) {
    return std::make_shared<HostContext>(
        [this](std::string_view bytes) { return sink_.write(bytes); }, kOrigin, wait,
        std::move(log_directory));
  }

  Client& connect() {
    auto [client_end, host_end] = testing::memory_connection_pair();
    auto client = std::make_unique<Client>();
    client->end = std::move(client_end);
    client->reader =
        std::make_unique<wire::BridgeLineReader>(wire::connection_reader(*client->end));
    const std::uint64_t number = clients_.size() + 1;
    client->server = std::thread([host = host_, connection = std::move(host_end), number] {
      serve_connection(*host, *connection, number);
    });
    clients_.push_back(std::move(client));
    return *clients_.back();
  }

  void make_ready() {
    handle_extension_message(*host_,
                             R"({"id":"h","method":"ping","payload":{"protocolVersion":1}})");
    ASSERT_TRUE(sink_.next().has_value());
  }

  // The extension answers the way its main thread would hand the message over.
  void extension_answers(const std::string& message) { handle_extension_message(*host_, message); }

  std::size_t pending() {
    std::lock_guard lock(host_->state.mutex);
    return host_->state.pending.size();
  }

  static std::string request(const std::string& id, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","method":"readReviewDocument")" + extra + "}";
  }
  static std::string error_for(const std::string& id, const char* error) {
    return R"({"id":")" + id + R"(","error":)" + error + "}";
  }

  testing::FrameSink sink_;
  std::shared_ptr<HostContext> host_;
  std::vector<std::unique_ptr<Client>> clients_;
};

TEST_F(Router, AnswersOfflineBeforeTheHandshakeAndKeepsTheConnection) {
  Client& client = connect();
  EXPECT_EQ(client.ask(request(kId)), error_for(kId, kNotConnected));
  EXPECT_EQ(client.ask(request(kId)), error_for(kId, kNotConnected));
  EXPECT_FALSE(sink_.next(50ms).has_value());
}

TEST_F(Router, ForwardsAndRelaysAnswers) {
  make_ready();
  Client& client = connect();
  client.send(request(kId, R"(,"args":{"b":1,"a":[2]},"extra":0)"));
  EXPECT_EQ(sink_.next_text(),
            R"({"id":")" + std::string(kId) +
                R"(","kind":"mcp-request","method":"readReviewDocument","args":{"b":1,"a":[2]}})");
  extension_answers(
      R"({"id":"0123456789ABCDEF","error":{"x":1},"other":2,"result":{"z":1,"y":2}})");
  EXPECT_EQ(client.answer(), R"({"id":"0123456789ABCDEF","result":{"z":1,"y":2},"error":{"x":1}})");

  // No "args" travels as null; an answer with neither member is relayed as the ID alone.
  const std::string uuid = "0a1B2c3D-4e5F-6789-abcd-EF0123456789";
  client.send(request(uuid));
  EXPECT_EQ(
      sink_.next_text(),
      R"({"id":")" + uuid + R"(","kind":"mcp-request","method":"readReviewDocument","args":null})");
  extension_answers(R"({"id":")" + uuid + R"("})");
  EXPECT_EQ(client.answer(), R"({"id":")" + uuid + R"("})");
  EXPECT_EQ(pending(), 0u);
}

TEST_F(Router, RefusesDuplicateIdsAcrossConnections) {
  make_ready();
  Client& first = connect();
  Client& second = connect();
  first.send(request(kId));
  ASSERT_TRUE(sink_.next().has_value());
  EXPECT_EQ(second.ask(request(kId)), error_for(kId, kDuplicate));
  extension_answers(R"({"id":"0123456789ABCDEF","result":1})");
  EXPECT_EQ(first.answer(), R"({"id":"0123456789ABCDEF","result":1})");
  // Free again once answered.
  second.send(request(kId));
  ASSERT_TRUE(sink_.next().has_value());
  extension_answers(R"({"id":"0123456789ABCDEF","result":2})");
  EXPECT_EQ(second.answer(), R"({"id":"0123456789ABCDEF","result":2})");
}

TEST_F(Router, LimitsTheForwardedSize) {
  make_ready();
  Client& client = connect();
  // {"id":"<16>","kind":"mcp-request","method":"m","args":"<pad>"}
  const std::size_t fixed =
      std::string(R"({"id":"0123456789ABCDEF","kind":"mcp-request","method":"m","args":""})")
          .size();
  const std::string fits(kMaxForwardedBytes - fixed, 'a');
  const auto sized = [](const std::string& pad) {
    return R"({"id":"0123456789ABCDEF","method":"m","args":")" + pad + "\"}";
  };
  client.send(sized(fits));
  const auto forwarded = sink_.next_text();
  ASSERT_TRUE(forwarded.has_value());
  EXPECT_EQ(forwarded->size(), kMaxForwardedBytes);
  extension_answers(R"({"id":"0123456789ABCDEF","result":null})");
  EXPECT_EQ(client.answer(), R"({"id":"0123456789ABCDEF","result":null})");

  EXPECT_EQ(client.ask(sized(fits + "a")), error_for(kId, kTooLarge));
  EXPECT_FALSE(sink_.next(50ms).has_value());
  EXPECT_EQ(pending(), 0u);
}

TEST_F(Router, AnswersALineTooLongToKeepAndServesTheNext) {
  Client& client = connect();
  // Far enough past the bound that the line cannot end in the read that crosses it.
  const std::string pad(2 * kMaxRequestLineBytes, 'a');
  const auto line = [&pad](const std::string& id) {
    return R"({"id":")" + id + R"(","method":"m","args":")" + pad + "\"}";
  };
  // Refusals before the size come first, as for any request.
  EXPECT_EQ(client.ask(line(kId)), error_for(kId, kNotConnected));
  make_ready();
  EXPECT_EQ(client.ask(line(kId)), error_for(kId, kTooLarge));
  EXPECT_FALSE(sink_.next(50ms).has_value());
  EXPECT_EQ(pending(), 0u);
  client.send(request(kId));
  ASSERT_TRUE(sink_.next().has_value());
  extension_answers(R"({"id":"0123456789ABCDEF","result":1})");
  EXPECT_EQ(client.answer(), R"({"id":"0123456789ABCDEF","result":1})");

  // One whose first part gives no valid ID is closed unanswered.
  Client& other = connect();
  EXPECT_EQ(other.ask(R"({"args":")" + pad + R"(","id":"0123456789ABCDEF","method":"m"})"),
            "<closed>");
}

TEST_F(Router, TimesOutAndDropsTheLateAnswer) {
  const std::filesystem::path log_directory =
      std::filesystem::path(::testing::TempDir()) / ("router-log-" + std::to_string(::getpid()));
  std::filesystem::remove_all(log_directory);
  std::filesystem::create_directories(log_directory);
  host_ = make_host(50ms, log_directory.string());
  make_ready();
  Client& client = connect();
  EXPECT_EQ(client.ask(request(kId, R"(,"args":{"text":"Quokkaquill"})")),
            error_for(kId, kNoAnswer));
  ASSERT_TRUE(sink_.next().has_value());  // it was forwarded
  EXPECT_EQ(pending(), 0u);
  // The late answer goes nowhere: no reply to the extension, nothing on the connection.
  extension_answers(R"({"id":"0123456789ABCDEF","result":"late"})");
  EXPECT_FALSE(sink_.next(50ms).has_value());
  client.send(request("FEDCBA9876543210"));
  ASSERT_TRUE(sink_.next().has_value());
  extension_answers(R"({"id":"FEDCBA9876543210","result":"mine"})");
  EXPECT_EQ(client.answer(), R"({"id":"FEDCBA9876543210","result":"mine"})");

  // The log has a line for each: the time-out, the dropped answer, the answered request; and
  // neither the arguments nor the result.
  client.end->close();
  client.server.join();
  host_->log.flush(5s);
  std::ifstream in(log_directory / "host.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("] ") + 2));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("handshake: connected, protocol 1, extension ?")) << lines[0];
  // The time-out's line comes from the connection's thread once it has answered, the dropped
  // answer's from the extension's: either may be first.
  const auto has = [&](const std::string& start) {
    return std::count_if(lines.begin() + 1, lines.begin() + 3,
                         [&](const std::string& line) { return line.starts_with(start); }) == 1;
  };
  EXPECT_TRUE(
      has("PROBLEM request: readReviewDocument 0123456789ABCDEF, EXTENSION_OFFLINE (no "
          "answer within 0.05 s), "));
  EXPECT_TRUE(
      has("PROBLEM frame: dropped the extension's answer to 0123456789ABCDEF: no request "
          "waits for it (it timed out, or its client left)"));
  EXPECT_TRUE(lines[3].starts_with("request: readReviewDocument FEDCBA9876543210, ok, "))
      << lines[3];
  EXPECT_TRUE(lines[3].ends_with(" ms, 56 bytes in, 42 bytes out")) << lines[3];
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("Quokkaquill"), std::string::npos);
    EXPECT_EQ(line.find("mine"), std::string::npos);
  }
  std::filesystem::remove_all(log_directory);
}

TEST_F(Router, ServesOneConnectionInTurn) {
  make_ready();
  Client& client = connect();
  client.send(request("AAAAAAAAAAAAAAAA") + "\n" + request("BBBBBBBBBBBBBBBB"));
  // The second request is read only once the first is answered.
  ASSERT_EQ((*sink_.next())["id"], "AAAAAAAAAAAAAAAA");
  EXPECT_FALSE(sink_.next(50ms).has_value());
  extension_answers(R"({"id":"AAAAAAAAAAAAAAAA","result":1})");
  ASSERT_EQ((*sink_.next())["id"], "BBBBBBBBBBBBBBBB");
  extension_answers(R"({"id":"BBBBBBBBBBBBBBBB","result":2})");
  EXPECT_EQ(client.answer(), R"({"id":"AAAAAAAAAAAAAAAA","result":1})");
  EXPECT_EQ(client.answer(), R"({"id":"BBBBBBBBBBBBBBBB","result":2})");
}

TEST_F(Router, ClosesOnMalformedRequestsWithoutAReply) {
  make_ready();
  const std::string bad[] = {
      R"({"id":"0123456789ABCDE","method":"m"})",                       // 15 characters
      R"({"id":"0123456789ABCDE+","method":"m"})",                      // foreign character
      R"({"id":"0a1b2c3d4-e5f-6789-abcd-ef0123456789","method":"m"})",  // dash misplaced
      R"({"id":"0123456789ABCDEF"})",                                   // no method
      R"({"id":"0123456789ABCDEF","method":1})",
      R"(["0123456789ABCDEF"])",
      "not json",
      "   ",
  };
  for (const std::string& line : bad) {
    SCOPED_TRACE(line);
    Client& client = connect();
    client.send(line);
    EXPECT_EQ(client.answer(), "<closed>");
  }
  EXPECT_FALSE(sink_.next(50ms).has_value());
}

TEST_F(Router, ConnectionEndSweepsItsRequests) {
  make_ready();
  Client& client = connect();
  client.send(request(kId));
  ASSERT_TRUE(sink_.next().has_value());
  EXPECT_EQ(pending(), 1u);
  // The client goes away while waiting: the wait runs on to the answer, whose write fails
  // unnoticed, and the connection's thread ends.
  client.end->close();
  extension_answers(R"({"id":"0123456789ABCDEF","result":1})");
  client.server.join();
  client.server = std::thread([] {});
  EXPECT_EQ(pending(), 0u);
}
}  // namespace
}  // namespace quorvel::host
