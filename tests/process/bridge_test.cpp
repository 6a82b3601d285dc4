// MCP server processes and the host through the real bridge endpoint: routing, the host's own
// answers, several connections and hosts at once, the client's bounds and the heartbeat.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "process/fake_extension.h"

namespace quorvel::testing {
namespace {

constexpr char kNotConnected[] =
    R"({"code":"EXTENSION_OFFLINE","message":"Open the Quorvel extension popup and connect the browser bridge."})";
constexpr char kDuplicate[] =
    R"({"code":"INVALID_INPUT","message":"Duplicate bridge request ID."})";

// One bridge connection, as an MCP server process holds it.
class Probe {
 public:
  explicit Probe(const EnvChanges& env, const std::vector<std::string>& args = {"raw"})
      : process_(probe_command(args), env) {}
  void send(const std::string& line) { ASSERT_TRUE(process_.write(line + "\n")); }
  std::string answer(std::chrono::milliseconds timeout = 10s) {
    return process_.read_line(timeout).value_or("<none>");
  }
  std::string ask(const std::string& line) {
    send(line);
    return answer();
  }
  ChildProcess& process() { return process_; }

 private:
  ChildProcess process_;
};

std::string request(const std::string& id, const std::string& args = "") {
  return R"({"id":")" + id + R"(","method":"readReviewDocument")" +
         (args.empty() ? "" : R"(,"args":)" + args) + "}";
}

class Bridge : public BridgeTest {};

TEST_F(Bridge, OfflineUntilTheHandshakeThenForwarded) {
  FakeExtension extension(env());
  // An invalid frame and its reply show that the endpoint is up.
  ASSERT_TRUE(extension.send_raw("[]"));
  ASSERT_TRUE(extension.next().has_value());
  Probe client(env());
  const std::string id = "0123456789ABCDEF";
  EXPECT_EQ(client.ask(request(id)),
            R"({"id":"0123456789ABCDEF","error":)" + std::string(kNotConnected) + "}");
  extension.handshake();
  client.send(request(id, R"({"kernelBridgeVersion":1,"kernelArguments":["d1"]})"));
  EXPECT_EQ(
      extension.next()->dump(),
      R"({"id":"0123456789ABCDEF","kind":"mcp-request","method":"readReviewDocument","args":{"kernelBridgeVersion":1,"kernelArguments":["d1"]}})");
  ASSERT_TRUE(
      extension.send(Json::parse(R"({"id":"0123456789ABCDEF","result":{"title":"T\u00e9"}})")));
  EXPECT_EQ(client.answer(), "{\"id\":\"0123456789ABCDEF\",\"result\":{\"title\":\"T\xC3\xA9\"}}");
}

// Pipe names are machine-wide, so each user's pipe carries the user's SID: the doctor shows
// that name, and the host serves exactly it.
TEST_F(Bridge, WindowsPipeNameCarriesTheUser) {
  if (tested_platform() != "windows") GTEST_SKIP() << "named pipes are the Windows endpoint";
  RunOptions options;
  options.env = env();
  const RunResult doctor = run_companion({"doctor", "--json"}, options);
  const std::string path = output_json(doctor)["bridgeEndpoint"].get<std::string>();
  const std::string prefix = "\\\\.\\pipe\\quorvel-browser-S-1-5-";
  const std::string suffix = "-" + profile_;
  ASSERT_TRUE(path.starts_with(prefix) && path.ends_with(suffix)) << path;
  const std::string sid = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  EXPECT_TRUE(!sid.empty() && std::all_of(sid.begin(), sid.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '-';
  })) << path;

  FakeExtension extension(env());
  extension.handshake();
  Probe client(env(), {"raw", path});
  client.send(request("0123456789ABCDEF", R"({"kernelBridgeVersion":1,"kernelArguments":[]})"));
  ASSERT_TRUE(extension.next().has_value());
  // The profile's name without the user is nobody's pipe.
  Probe stranger(env(), {"raw", "\\\\.\\pipe\\quorvel-browser-" + profile_});
  EXPECT_EQ(stranger.process().wait(30s), 3) << stranger.process().error_text();
}

TEST_F(Bridge, DuplicateIdsLateAnswersAndOrder) {
  FakeExtension extension(env());
  extension.handshake();
  Probe first(env());
  Probe second(env());
  const std::string id = "AAAAAAAAAAAAAAAA";
  first.send(request(id));
  ASSERT_EQ((*extension.next())["id"], id);
  EXPECT_EQ(second.ask(request(id)),
            R"({"id":"AAAAAAAAAAAAAAAA","error":)" + std::string(kDuplicate) + "}");
  ASSERT_TRUE(extension.send(Json::parse(R"({"id":"AAAAAAAAAAAAAAAA","result":1})")));
  EXPECT_EQ(first.answer(), R"({"id":"AAAAAAAAAAAAAAAA","result":1})");
  // An answer that nobody waits for is dropped silently.
  ASSERT_TRUE(extension.send(Json::parse(R"({"id":"AAAAAAAAAAAAAAAA","result":"again"})")));
  EXPECT_FALSE(extension.next(200ms).has_value());
  // Two requests on one connection: the second is read once the first is answered.
  second.send(request("BBBBBBBBBBBBBBBB") + "\n" + request(id));
  ASSERT_EQ((*extension.next())["id"], "BBBBBBBBBBBBBBBB");
  EXPECT_FALSE(extension.next(200ms).has_value());
  ASSERT_TRUE(extension.send(Json::parse(R"({"id":"BBBBBBBBBBBBBBBB","result":"b"})")));
  ASSERT_EQ((*extension.next())["id"], id);
  ASSERT_TRUE(extension.send(
      Json::parse(R"({"id":"AAAAAAAAAAAAAAAA","error":{"code":"X","message":"m"}})")));
  EXPECT_EQ(second.answer(), R"({"id":"BBBBBBBBBBBBBBBB","result":"b"})");
  EXPECT_EQ(second.answer(), R"({"id":"AAAAAAAAAAAAAAAA","error":{"code":"X","message":"m"}})");
}

TEST_F(Bridge, ForwardsUpToTheSizeLimit) {
  FakeExtension extension(env());
  extension.handshake();
  Probe client(env());
  const std::string id = "0123456789ABCDEF";
  const std::size_t fixed =
      std::string(
          R"({"id":"0123456789ABCDEF","kind":"mcp-request","method":"readReviewDocument","args":""})")
          .size();
  const std::string pad(921600 - fixed, 'p');
  client.send(request(id, "\"" + pad + "\""));
  const auto forwarded = extension.next();
  ASSERT_TRUE(forwarded.has_value());
  EXPECT_EQ(forwarded->dump().size(), 921600u);
  ASSERT_TRUE(extension.send(Json::parse(R"({"id":"0123456789ABCDEF","result":true})")));
  EXPECT_EQ(client.answer(), R"({"id":"0123456789ABCDEF","result":true})");
  EXPECT_EQ(
      client.ask(request(id, "\"" + pad + "p\"")),
      R"({"id":"0123456789ABCDEF","error":{"code":"REQUEST_TOO_LARGE","message":"This request exceeds the browser bridge message limit."}})");
  EXPECT_FALSE(extension.next(200ms).has_value());
}

TEST_F(Bridge, MalformedRequestClosesTheConnection) {
  FakeExtension extension(env());
  extension.handshake();
  Probe client(env());
  client.send(R"({"id":"0123456789ABCDE+","method":"m"})");
  EXPECT_EQ(client.process().wait(10s), 0);  // the probe ends with its connection
  EXPECT_EQ(client.answer(), "<none>");
}

TEST_F(Bridge, ClientThatLeavesWhileWaiting) {
  FakeExtension extension(env());
  extension.handshake();
  const std::string id = "CCCCCCCCCCCCCCCC";
  {
    Probe leaving(env());
    leaving.send(request(id));
    ASSERT_EQ((*extension.next())["id"], id);
    leaving.process().kill();
    ASSERT_TRUE(leaving.process().wait().has_value());
  }
  // The answer goes nowhere; afterwards the connection's requests are gone, so the ID is free.
  ASSERT_TRUE(extension.send(Json::parse(R"({"id":"CCCCCCCCCCCCCCCC","result":1})")));
  extension.handshake();  // the host has handled the answer once the ping after it is answered
  Probe next(env());
  next.send(request(id));
  ASSERT_EQ((*extension.next())["id"], id);
  ASSERT_TRUE(extension.send(Json::parse(R"({"id":"CCCCCCCCCCCCCCCC","result":2})")));
  EXPECT_EQ(next.answer(), R"({"id":"CCCCCCCCCCCCCCCC","result":2})");
}

TEST_F(Bridge, HostsOfTwoProfilesSideBySide) {
  const EnvChanges work = bridge_environment(home_, profile_ + "-work");
  const EnvChanges play = bridge_environment(home_, profile_ + "-play");
  FakeExtension work_extension(work);
  FakeExtension play_extension(play);
  work_extension.handshake();
  play_extension.handshake();
  Probe work_client(work);
  Probe play_client(play);
  work_client.send(request("WWWWWWWWWWWWWWWW"));
  play_client.send(request("PPPPPPPPPPPPPPPP"));
  EXPECT_EQ((*work_extension.next())["id"], "WWWWWWWWWWWWWWWW");
  EXPECT_EQ((*play_extension.next())["id"], "PPPPPPPPPPPPPPPP");
}

TEST_F(Bridge, ClientCallsAndTheirBounds) {
  // No host: offline at once.
  const auto started = std::chrono::steady_clock::now();
  ChildProcess no_host(probe_command({"call", "m", "{}"}), env());
  EXPECT_EQ(
      no_host.read_line(),
      R"({"error":{"code":"EXTENSION_OFFLINE","message":"Browser extension is offline. Open the Quorvel extension popup and connect the bridge."}})");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

  FakeExtension extension(env());
  extension.handshake();
  ChildProcess answered(
      probe_command({"call", "listFolders", R"({"kernelBridgeVersion":1,"kernelArguments":[]})"}),
      env());
  const auto request = extension.next();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ((*request)["method"], "listFolders");
  EXPECT_EQ((*request)["id"].get<std::string>().size(), 16u);
  ASSERT_TRUE(extension.send(Json{{"id", (*request)["id"]}, {"result", Json::array({1, "x"})}}));
  EXPECT_EQ(answered.read_line(), R"({"result":[1,"x"]})");

  // An extension that never answers: the call gives up at its 15-second bound.
  ChildProcess silent(probe_command({"call", "m", "null"}), env());
  ASSERT_TRUE(extension.next().has_value());
  EXPECT_EQ(
      silent.read_line(25s),
      R"({"error":{"code":"EXTENSION_OFFLINE","message":"Browser extension did not respond."}})");
}

TEST_F(Bridge, McpServerReportsItsRuntimeStatus) {
  FakeExtension extension(env());
  extension.handshake();
  ChildProcess server(companion_command({"mcp"}), env());
  const auto report = extension.next();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ((*report)["kind"], "mcp-request");
  EXPECT_EQ((*report)["method"], "quorvel.runtime_status");
  const Json& args = (*report)["args"];
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args["instanceId"].get<std::string>().size(), 16u);
  EXPECT_EQ(args.dump().substr(args.dump().find(",\"companionVersion\"")),
            R"(,"companionVersion":"0.3.4","running":true})");
  ASSERT_TRUE(extension.send(Json{{"id", (*report)["id"]}, {"result", nullptr}}));
  // The server serves while the heartbeat runs, and ends with its input.
  ASSERT_TRUE(server.write(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                           "\n"));
  EXPECT_EQ(server.read_line(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  server.close_input();
  EXPECT_EQ(server.wait(10s), 0);
}

TEST_F(Bridge, ManyClientsGetExactlyTheirOwnAnswers) {
  const int clients = tested_platform() == "linux" ? 32 : 8;
  const int requests = tested_platform() == "linux" ? 200 : 25;
  FakeExtension extension(env());
  extension.handshake();

  // The extension answers in batches, shuffled, each answer carrying its request's args.
  std::atomic<bool> done{false};
  std::thread answering([&] {
    std::mt19937 random(7);
    std::vector<Json> batch;
    while (!done) {
      auto message = extension.next(batch.empty() ? 200ms : 2ms);
      if (message) {
        batch.push_back(std::move(*message));
        if (batch.size() < 8) continue;
      }
      std::shuffle(batch.begin(), batch.end(), random);
      for (const Json& r : batch) extension.send(Json{{"id", r["id"]}, {"result", r["args"]}});
      batch.clear();
    }
  });

  std::vector<std::thread> threads;
  std::atomic<int> correct{0};
  std::atomic<int> wrong{0};
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      Probe probe(env());
      for (int i = 0; i < requests; ++i) {
        std::string id = "Client00Req00000";  // 16 characters, counting in place
        id[6] = static_cast<char>('0' + c / 10);
        id[7] = static_cast<char>('0' + c % 10);
        for (int k = 15, n = i; k >= 11; --k, n /= 10) id[k] = static_cast<char>('0' + n % 10);
        const std::string args = "[" + std::to_string(c) + "," + std::to_string(i) + "]";
        probe.send(request(id, args));
        const std::string answer = probe.answer(30s);
        if (answer == R"({"id":")" + id + R"(","result":)" + args + "}") {
          ++correct;
        } else {
          ++wrong;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  done = true;
  answering.join();
  EXPECT_EQ(correct, clients * requests);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace quorvel::testing
