// A test tool that plays an MCP server process on the bridge, built for both platforms so
// that the process-level suite can reach the endpoint of a Windows build under wine too.
//
//   bridge-probe raw                 relays lines: standard input to the connection and the
//                                    connection to standard output; ends with the connection
//   bridge-probe call METHOD ARGS    one call through the real bridge client; prints
//                                    {"result": ...} or {"error": {"code", "message"}}
//
// The endpoint is the one of QUORVEL_BROWSER_PROFILE under the home directory, exactly as
// the companion computes it.
#include <string>
#include <thread>
#include <vector>

#include "bridge/client.h"
#include "bridge/profile.h"
#include "json/json.h"
#include "platform/platform.h"

using namespace quorvel;

namespace {

void say(platform::StdStream stream, const std::string& text) {
  (void)platform::write_all(stream, text);
}

int relay() {
  const auto home = bridge::home_directory();
  if (!home) {
    say(platform::StdStream::kError, "bridge-probe: no home directory\n");
    return 2;
  }
  auto connection = platform::connect_bridge_endpoint(
      platform::bridge_endpoint(*home, bridge::bridge_profile()));
  if (!connection) {
    say(platform::StdStream::kError, "bridge-probe: offline: " + connection.error().message + "\n");
    return 3;
  }
  platform::Connection& link = **connection;
  std::thread([&link] {
    std::vector<char> buffer(65536);
    for (;;) {
      const auto got = platform::read_stdin(buffer);
      if (!got || *got == 0) return;
      if (!link.write_all(std::string_view(buffer.data(), *got))) return;
    }
  }).detach();
  std::vector<char> buffer(65536);
  for (;;) {
    const auto got = link.read(buffer);
    if (!got || *got == 0) return 0;
    if (!platform::write_all(platform::StdStream::kOutput, std::string_view(buffer.data(), *got))) {
      return 1;
    }
  }
}

int call(const std::string& method, const std::string& args_text) {
  auto args = json::parse(args_text);
  if (!args) {
    say(platform::StdStream::kError, "bridge-probe: ARGS is not JSON\n");
    return 2;
  }
  const bridge::Outcome outcome =
      bridge::BridgeClient().call_bridge(bridge::bridge_profile(), method, std::move(*args));
  Json printed = Json::object();
  if (outcome) {
    printed["result"] = *outcome;
  } else {
    printed["error"] = Json{{"code", outcome.error().code}, {"message", outcome.error().message}};
  }
  say(platform::StdStream::kOutput, json::write_compact(printed) + "\n");
  return 0;
}

}  // namespace

int companion_main(std::vector<std::string> args) {
  if (!platform::set_binary_stdio()) return 1;
  if (args.size() == 1 && args[0] == "raw") return relay();
  if (args.size() == 3 && args[0] == "call") return call(args[1], args[2]);
  say(platform::StdStream::kError, "usage: bridge-probe raw | bridge-probe call METHOD ARGS\n");
  return 2;
}
