// A test tool that plays an MCP server process on the bridge, built for both platforms so
// that the process-level suite can reach the endpoint of a Windows build under wine too.
//
//   bridge-probe raw [PATH]          relays lines: standard input to the connection and the
//                                    connection to standard output; ends with the connection.
//                                    PATH names the endpoint instead of the profile's own
//   bridge-probe flood ID BYTES      sends the start of a request with this ID and then BYTES
//                                    of its "args" string without a line feed; prints
//                                    {"sent": BYTES}, waits for a line on standard input, ends
//                                    the request line and prints the answer line
//   bridge-probe garbage COUNT       COUNT connections one after the other, each sending a line
//                                    that is not JSON and waiting for the host to close it
//   bridge-probe hold FILE           opens FILE as a log viewer may (on Windows without delete
//                                    sharing), prints "held" and keeps it open until a line
//                                    comes on standard input
//   bridge-probe endpoint            prints the profile's endpoint path
//   bridge-probe call METHOD ARGS    one call through the real bridge client; prints
//                                    {"result": ...} or {"error": {"code", "message"}}
//   bridge-probe load CALLS PARALLEL calls through the real bridge client (a connection
//                                    each) from PARALLEL threads, each bounded by one second,
//                                    to an extension that echoes "args", among clients that
//                                    leave at once; prints one summary object (see `load`)
//
// The endpoint is the one of QUORVEL_BROWSER_PROFILE under the home directory, exactly as
// the companion computes it.
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/client.h"
#include "ids/identifier.h"
#include "ids/profile.h"
#include "json/json.h"
#include "platform/platform.h"
#include "wire/errors.h"

using namespace quorvel;

namespace {

void say(platform::StdStream stream, const std::string& text) {
  (void)platform::write_all(stream, text);
}

int relay(const std::optional<std::string>& path) {
  const auto home = ids::home_directory();
  if (!home) {
    say(platform::StdStream::kError, "bridge-probe: no home directory\n");
    return 2;
  }
  platform::BridgeEndpoint endpoint = platform::bridge_endpoint(*home, ids::bridge_profile());
  if (path) endpoint.path = *path;
  auto connection = platform::connect_bridge_endpoint(endpoint);
  if (!connection) {
    say(platform::StdStream::kError, "bridge-probe: offline: " + connection.error().message + "\n");
    return 3;
  }
  platform::Connection& link = **connection;
  auto copier = platform::start_thread([&link] {
    std::vector<char> buffer(65536);
    for (;;) {
      const auto got = platform::read_stdin(buffer);
      if (!got || *got == 0) return;
      if (!link.write_all(std::string_view(buffer.data(), *got))) return;
    }
  });
  if (!copier) {
    say(platform::StdStream::kError, "bridge-probe: cannot start a thread\n");
    return 1;
  }
  std::vector<char> buffer(65536);
  for (;;) {
    const auto got = link.read(buffer);
    if (!got || *got == 0) return 0;
    if (!platform::write_all(platform::StdStream::kOutput, std::string_view(buffer.data(), *got))) {
      return 1;
    }
  }
}

// A peer that sends a request line far longer than the host keeps, in pieces of 1 MiB, and
// holds it open (no line feed) until told to end it.
int flood(const std::string& id, std::uint64_t bytes) {
  const auto home = ids::home_directory();
  if (!home) {
    say(platform::StdStream::kError, "bridge-probe: no home directory\n");
    return 2;
  }
  auto connection =
      platform::connect_bridge_endpoint(platform::bridge_endpoint(*home, ids::bridge_profile()));
  if (!connection) {
    say(platform::StdStream::kError, "bridge-probe: offline: " + connection.error().message + "\n");
    return 3;
  }
  platform::Connection& link = **connection;
  if (!link.write_all(R"({"id":")" + id + R"(","method":"readReviewDocument","args":")")) return 1;
  const std::string piece(1024 * 1024, 'x');
  for (std::uint64_t left = bytes; left > 0;) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    if (!link.write_all(std::string_view(piece).substr(0, size))) return 1;
    left -= size;
  }
  say(platform::StdStream::kOutput, R"({"sent":)" + std::to_string(bytes) + "}\n");
  std::vector<char> buffer(256);
  for (;;) {
    const auto got = platform::read_stdin(buffer);
    if (!got || *got == 0) return 1;
    if (std::string_view(buffer.data(), *got).find('\n') != std::string_view::npos) break;
  }
  if (!link.write_all("\"}\n")) return 1;
  std::string answer;
  while (answer.find('\n') == std::string::npos) {
    const auto got = link.read(buffer);
    if (!got || *got == 0) break;
    answer.append(buffer.data(), *got);
  }
  say(platform::StdStream::kOutput, answer.substr(0, answer.find('\n')) + "\n");
  return 0;
}

int garbage(int count) {
  const auto home = ids::home_directory();
  if (!home) return 2;
  const auto endpoint = platform::bridge_endpoint(*home, ids::bridge_profile());
  std::vector<char> buffer(256);
  for (int i = 0; i < count; ++i) {
    auto connection = platform::connect_bridge_endpoint(endpoint);
    if (!connection) return 3;
    if (!(*connection)->write_all("not JSON " + std::to_string(i) + "\n")) return 1;
    for (;;) {
      const auto got = (*connection)->read(buffer);
      if (!got || *got == 0) break;
    }
  }
  say(platform::StdStream::kOutput, "sent " + std::to_string(count) + "\n");
  return 0;
}

int hold(const std::string& path) {
#ifdef _WIN32
  const std::wstring wide(path.begin(), path.end());  // ASCII
  const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
#else
  auto file = platform::read_file(path);  // a POSIX file can be renamed while open anyway
  if (!file) return 3;
#endif
  say(platform::StdStream::kOutput, "held\n");
  std::vector<char> buffer(64);
  for (;;) {
    const auto got = platform::read_stdin(buffer);
    if (!got || *got == 0 ||
        std::string_view(buffer.data(), *got).find('\n') != std::string_view::npos) {
      break;
    }
  }
#ifdef _WIN32
  ::CloseHandle(file);
#endif
  return 0;
}

int call(const std::string& method, const std::string& args_text) {
  auto args = json::parse(args_text);
  if (!args) {
    say(platform::StdStream::kError, "bridge-probe: ARGS is not JSON\n");
    return 2;
  }
  const Expected<Json> outcome =
      bridge::BridgeClient().call_bridge(ids::bridge_profile(), method, std::move(*args));
  if (!outcome && outcome.error().bridge_failure == wire::BridgeFailure::kNoThread) {
    say(platform::StdStream::kError,
        "quorvel-companion: " + wire::shown_message(outcome.error()) + "\n");
    return 1;
  }
  Json printed = Json::object();
  if (outcome) {
    printed["result"] = *outcome;
  } else {
    printed["error"] = Json{{"code", wire::code_text(outcome.error())},
                            {"message", wire::shown_message(outcome.error())}};
  }
  say(platform::StdStream::kOutput, json::write_compact(printed) + "\n");
  return 0;
}

#ifdef _WIN32
// The system's table of every open handle (NtQuerySystemInformation, class 16), in its
// documented layout: GetProcessHandleCount reports nothing under wine, this table does.
struct HandleEntry {
  USHORT process_id;
  USHORT creator_back_trace_index;
  UCHAR object_type_index;
  UCHAR attributes;
  USHORT handle;
  PVOID object;
  ULONG granted_access;
};
struct HandleTable {
  ULONG count;
  HandleEntry entries[1];
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

long handles_of(DWORD process_id) {
  const auto query = reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    ULONG needed = 0;
    const LONG status = query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == 0) break;
    if (status != static_cast<LONG>(0xC0000004) || buffer.size() >= (std::size_t{1} << 28)) {
      return -1;  // anything but "buffer too small"
    }
    buffer.resize(buffer.size() * 2);
  }
  const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
  long count = 0;
  for (ULONG i = 0; i < table->count; ++i) {
    if (table->entries[i].process_id == static_cast<USHORT>(process_id)) ++count;
  }
  return count;
}
#endif

// The number of handles the host serving the endpoint holds once it has settled, or -1 where
// that cannot be known (POSIX).
long host_handle_count(const std::string& endpoint_path) {
#ifdef _WIN32
  std::wstring path(endpoint_path.begin(), endpoint_path.end());  // ASCII: pipe prefix + profile
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
    pipe = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
    if (pipe == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_PIPE_BUSY) {
      ::WaitNamedPipeW(path.c_str(), 1000);
    }
  }
  if (pipe == INVALID_HANDLE_VALUE) return -1;
  ULONG server = 0;
  const BOOL known = ::GetNamedPipeServerProcessId(pipe, &server);
  ::CloseHandle(pipe);  // the host's connection thread ends at once on the empty connection
  if (!known) return -1;
  // Let that connection's thread, and any still ending, finish before counting; take the
  // lowest of a few readings.
  long count = -1;
  for (int attempt = 0; attempt < 10; ++attempt) {
    ::Sleep(200);
    const long now = handles_of(server);
    if (now >= 0 && (count < 0 || now < count)) count = now;
  }
  return count;
#else
  (void)endpoint_path;
  return -1;
#endif
}

// Connects to the endpoint and leaves at once; false when it could not connect. On Windows
// without the client's owner check, so that it comes and goes as fast as a client can.
bool connect_and_leave(const platform::BridgeEndpoint& endpoint) {
#ifdef _WIN32
  const std::wstring path(endpoint.path.begin(), endpoint.path.end());  // ASCII
  for (;;) {
    const HANDLE pipe = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      ::CloseHandle(pipe);
      return true;
    }
    if (::GetLastError() != ERROR_PIPE_BUSY || !::WaitNamedPipeW(path.c_str(), 5000)) return false;
  }
#else
  return platform::connect_bridge_endpoint(endpoint).has_value();
#endif
}

// Tallies of one phase of `load`.
struct LoadTally {
  std::atomic<int> answered{0}, stalled{0}, wrong{0}, left{0}, refused{0};
  std::atomic<long> slowest_us{0};
  std::mutex mutex;
  std::string first_wrong;

  void record(const Json& args, const Expected<Json>& outcome, long us) {
    long seen = slowest_us.load();
    while (us > seen && !slowest_us.compare_exchange_weak(seen, us)) {
    }
    if (outcome && *outcome == args) {
      ++answered;
      return;
    }
    const bool no_answer =
        !outcome && outcome.error().bridge_failure == wire::BridgeFailure::kNoAnswer;
    ++(no_answer ? stalled : wrong);
    std::lock_guard lock(mutex);
    if (first_wrong.empty()) {
      first_wrong = outcome ? json::write_compact(*outcome)
                            : std::string(wire::code_text(outcome.error())) + " " +
                                  wire::shown_message(outcome.error());
    }
  }
};

// `calls` bridge calls from `parallel` threads through the real client, each bounded by one
// second, to an extension that answers with the call's own "args"; beside them half as many
// threads connect and leave at once, one for each call begun, as MCP servers killed mid-call do, so
// that the host also starts threads that end almost as soon as they begin (which is what let
// the mingw thread library close a recycled handle).
void run_load_phase(const std::string& home, const std::string& profile, int calls, int parallel,
                    LoadTally& tally) {
  const bridge::BridgeClient client(bridge::BridgeClient::endpoint_connector(),
                                    std::chrono::seconds(1));
  const platform::BridgeEndpoint endpoint = platform::bridge_endpoint(home, profile);
  std::atomic<int> next{0};
  std::atomic<bool> calling{true};
  std::vector<std::thread> callers, leavers;
  for (int w = 0; w < parallel; ++w) {
    callers.emplace_back([&] {
      for (int n = next++; n < calls; n = next++) {
        Json args = {{"call", n}, {"tag", ids::make_identifier()}};
        const auto started = std::chrono::steady_clock::now();
        const Expected<Json> outcome = client.call_bridge(profile, "echo", args);
        tally.record(args, outcome,
                     static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count()));
      }
    });
  }
  for (int w = 0; w < (parallel + 1) / 2; ++w) {
    leavers.emplace_back([&] {
      // As many as calls have begun, so that they do not crowd the calls out.
      while (calling) {
        if (tally.left + tally.refused >= next) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        // A host that has lost its endpoint refuses everyone from then on.
        ++(connect_and_leave(endpoint) ? tally.left : tally.refused);
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  calling = false;
  for (std::thread& leaver : leavers) leaver.join();
}

// Runs a warm-up of `calls` / 20 calls (the first contention makes some of the host's locks
// take a system object for good), counts the host's handles, runs the `calls`, counts again
// and prints
//   {"calls", "answered", "stalled", "wrong", "left", "refused", "slowestMs", "handlesBefore",
//    "handlesAfter", "firstWrong"}
// over both phases: "stalled" counts calls without an answer within the bound, "wrong"
// answers that are not the call's own, "left" the clients that left at once and "refused"
// those that could not connect, and the handle counts are the host's (-1: unknown).
int load(int calls, int parallel) {
  const auto home = ids::home_directory();
  if (!home) {
    say(platform::StdStream::kError, "bridge-probe: no home directory\n");
    return 2;
  }
  const std::string profile = ids::bridge_profile();
  const std::string endpoint = platform::bridge_endpoint(*home, profile).path;
  LoadTally tally;
  run_load_phase(*home, profile, calls / 20, parallel, tally);
  const long handles_before = host_handle_count(endpoint);
  run_load_phase(*home, profile, calls, parallel, tally);
  const long handles_after = host_handle_count(endpoint);

  Json summary = Json::object();
  summary["calls"] = calls / 20 + calls;
  summary["answered"] = tally.answered.load();
  summary["stalled"] = tally.stalled.load();
  summary["wrong"] = tally.wrong.load();
  summary["left"] = tally.left.load();
  summary["refused"] = tally.refused.load();
  summary["slowestMs"] = static_cast<double>(tally.slowest_us.load()) / 1000.0;
  summary["handlesBefore"] = handles_before;
  summary["handlesAfter"] = handles_after;
  summary["firstWrong"] = tally.first_wrong;
  say(platform::StdStream::kOutput, json::write_compact(summary) + "\n");
  return 0;
}

}  // namespace

int companion_main(std::vector<std::string> args) {
  if (!platform::set_binary_stdio()) return 1;
  if (args.size() == 1 && args[0] == "raw") return relay(std::nullopt);
  if (args.size() == 2 && args[0] == "raw") return relay(args[1]);
  if (args.size() == 1 && args[0] == "endpoint") {
    const auto home = ids::home_directory();
    if (!home) return 2;
    say(platform::StdStream::kOutput,
        platform::bridge_endpoint(*home, ids::bridge_profile()).path + "\n");
    return 0;
  }
  if (args.size() == 3 && args[0] == "call") return call(args[1], args[2]);
  if (args.size() == 3 && args[0] == "flood") return flood(args[1], std::stoull(args[2]));
  if (args.size() == 2 && args[0] == "garbage") return garbage(std::stoi(args[1]));
  if (args.size() == 2 && args[0] == "hold") return hold(args[1]);
  if (args.size() == 3 && args[0] == "load") return load(std::stoi(args[1]), std::stoi(args[2]));
  say(platform::StdStream::kError,
      "usage: bridge-probe raw [PATH] | flood ID BYTES | garbage COUNT | hold FILE | endpoint | "
      "call METHOD ARGS | load CALLS PARALLEL\n");
  return 2;
}
