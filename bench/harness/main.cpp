// bench-harness: quorvel-companion's processes measured side by side with the floor programs
// (bench/floor: what a C program that only moves the bytes costs) and, when given, a minimal
// server on the official Node SDK (bench/node). Prints every figure with its ratio to the
// floor. Section c also runs the chain against canned-browser (bench/canned, in DIR with the
// floor programs), which answers with prepared bytes, so that its ratio to the floor is our
// code's, and beside it two floors of the relay: the ideal one (relay-client, relay-host: one
// connection a read and bytes moved) and the one the bridge's contract allows (contract-client,
// contract-host: the same calls a read as the tool makes, each on a new connection and threads
// of its own, read 8,192 bytes at a time). Run by scripts/bench.
//
//   bench-harness --companion PATH --sandbox PATH --floor DIR [--node DIR --catalog PATH]
//                 [--sections abc] [--quick]
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "child.h"
#include "measure.h"

namespace fs = std::filesystem;
using bench::Command;

namespace {

struct Options {
  std::string companion, sandbox, floor, node, catalog;
  std::string sections = "abc";
  bool quick = false;
};

constexpr std::size_t kDocumentBytes = 100000;
constexpr char kInitialize[] =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
    "\n";

std::string request(int id, const char* method) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + "\"}\n";
}

// Markdown prose of exactly kDocumentBytes ASCII bytes, so a range of the whole of it is at
// the 100,000-unit limit.
std::string make_document() {
  const char* words[] = {"review", "the",  "document", "and",        "its",    "comments", "budget",
                         "plan",   "ship", "quarter",  "\"quoted\"", "figure", "claim"};
  std::string text = "# Benchmark document\n\n";
  for (unsigned i = 0; text.size() < kDocumentBytes; ++i) {
    text += words[(i * 7 + i / 13) % 13];
    text += i % 17 == 16 ? ".\n" : " ";
  }
  text.resize(kDocumentBytes - 1);
  return text + "\n";
}

// ---- printing

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The columns: ours, the floor's, and another's (the Node server's, unless named).
void heading(const std::string& title, const char* other = "node sdk",
             const char* other_ratio = "node/ours") {
  std::printf("\n%s\n%-46s %12s %12s %8s %12s %10s\n", title.c_str(), "figure", "quorvel", "floor",
              "x floor", other, other_ratio);
}

// The columns of (e): ours, the contract floor's, the ideal floor's and another's.
void heading_floors(const std::string& title, const char* other) {
  std::printf("\n%s\n%-46s %12s %12s %7s %12s %7s %12s\n", title.c_str(), "figure", "quorvel",
              "contract", "x contr", "ideal floor", "x ideal", other);
}

void row_floors(const std::string& label, double ours, double contract, double ideal,
                std::optional<double> other, const std::string& unit, int decimals,
                const std::string& note = "") {
  const auto cell = [&](std::optional<double> v) {
    return v ? fixed(*v, decimals) + " " + unit : std::string("-");
  };
  const auto ratio = [&](double floor) { return floor > 0 ? fixed(ours / floor, 2) : "-"; };
  std::printf("%-46s %12s %12s %7s %12s %7s %12s  %s\n", label.c_str(), cell(ours).c_str(),
              cell(contract).c_str(), ratio(contract).c_str(), cell(ideal).c_str(),
              ratio(ideal).c_str(), cell(other).c_str(), note.c_str());
  std::fflush(stdout);
}

// One figure: ours, the floor's and the other's, with the ratios.
void row(const std::string& label, double ours, std::optional<double> floor,
         std::optional<double> node, const std::string& unit, int decimals,
         const std::string& note = "") {
  const auto cell = [&](std::optional<double> v) {
    return v ? fixed(*v, decimals) + " " + unit : std::string("-");
  };
  std::printf("%-46s %12s %12s %8s %12s %10s  %s\n", label.c_str(), cell(ours).c_str(),
              cell(floor).c_str(), floor && *floor > 0 ? fixed(ours / *floor, 2).c_str() : "-",
              cell(node).c_str(), node && ours > 0 ? fixed(*node / ours, 1).c_str() : "-",
              note.c_str());
  std::fflush(stdout);
}

std::string verdict(bool met) {
  return met ? "[met]" : "[NOT MET]";
}

// ---- the chain

using References = std::map<std::string, std::string>;  // a document's path -> its reference

// Reads the sandbox's listing of documents ("  REFERENCE  PATH  (version ...)") up to the line
// that starts with `end`, and returns that line; nullopt when the output ends first.
std::optional<std::string> read_listing(bench::Child& child, const std::string& end,
                                        References& references) {
  while (auto line = child.read_line()) {
    if (line->starts_with(end)) return line;
    if (!line->starts_with("  space:")) continue;
    const std::string entry = line->substr(2);
    const auto gap = entry.find("  ");
    references[entry.substr(gap + 2, entry.rfind("  (version") - gap - 2)] = entry.substr(0, gap);
  }
  return std::nullopt;
}

// A running quorvel-sandbox serving `folder` on `profile`, with its host.
class Sandbox {
 public:
  Sandbox(const Options& options, const std::string& folder, const std::string& home,
          const std::string& profile, const std::string& log)
      : log_(log),
        child_({options.sandbox, "--profile", profile, "--companion", options.companion, folder},
               {{"HOME", home}}, log) {
    if (!read_listing(child_, "Commands:", references_))
      throw std::runtime_error("the sandbox did not get ready; see " + log);
  }
  ~Sandbox() {
    child_.kill(SIGTERM);
    (void)child_.finish();
  }

  pid_t pid() const { return child_.pid(); }
  std::string reference(const std::string& path) const { return references_.at(path); }
  pid_t host_pid() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    const auto at = log.find("(pid ");
    return at == std::string::npos ? -1 : std::stoi(log.substr(at + 5));
  }

 private:
  std::string log_;
  bench::Child child_;
  References references_;
};

// canned-browser (bench/canned) serving `folder` with a host of its own: the chain without the
// sandbox's work. `env` names the bridge profile, which the host inherits.
class CannedExtension {
 public:
  CannedExtension(const Options& options, const std::string& folder, const bench::Env& env,
                  const std::string& log)
      : child_({options.floor + "/canned-browser", options.companion, folder}, env, log) {
    const auto ready = read_listing(child_, "ready ", references_);
    if (!ready) throw std::runtime_error("the canned extension did not get ready; see " + log);
    host_ = std::stoi(ready->substr(6));
  }
  // The end of its input ends the host, then it.
  ~CannedExtension() { (void)child_.finish(); }

  pid_t pid() const { return child_.pid(); }
  pid_t host_pid() const { return host_; }
  std::string reference(const std::string& path) const { return references_.at(path); }

 private:
  bench::Child child_;
  References references_;
  pid_t host_ = -1;
};

// A floor relay: relay-browser starts `host` (relay-host, or contract-host with
// {"--instructions"}, so that the instruction calls get the sandbox's empty answer) on a socket
// and answers with the document.
class FloorRelay {
 public:
  FloorRelay(const Options& options, const std::string& socket, const std::string& document,
             const std::string& host = "relay-host", const std::vector<std::string>& extra = {})
      : child_(browser_argv(options, socket, document, host, extra), {}) {
    for (int i = 0; i < 500 && !fs::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!fs::exists(socket)) throw std::runtime_error("the floor relay did not start");
  }
  ~FloorRelay() {
    child_.kill(SIGTERM);
    (void)child_.finish();
  }

  pid_t browser_pid() const { return child_.pid(); }
  pid_t host_pid() const {
    const std::vector<pid_t> started = bench::children_of(child_.pid());
    return started.empty() ? -1 : started.front();
  }

 private:
  static std::vector<std::string> browser_argv(const Options& options, const std::string& socket,
                                               const std::string& document, const std::string& host,
                                               const std::vector<std::string>& extra) {
    std::vector<std::string> argv{options.floor + "/relay-browser", options.floor + "/" + host,
                                  socket, document};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }

  bench::Child child_;
};

std::string tool_call(const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"space_document_read","arguments":)" +
         arguments + "}}\n";
}

// The first answer of a fresh `command` to `call`, which must not be a tool error.
std::string read_once(const Command& command, const std::string& call) {
  bench::Child probe(command.argv, command.env);
  const auto answer = probe.write(call) ? probe.read_line() : std::nullopt;
  if (!answer || answer->find("\"isError\":true") != std::string::npos) {
    throw std::runtime_error("the read failed: " + answer.value_or("no answer").substr(0, 300));
  }
  return *answer;
}

// The text of the first string member `name` in `text` (no escapes in it).
std::string string_after(const std::string& text, const std::string& name) {
  const std::string start = "\"" + name + "\":\"";
  const auto at = text.find(start);
  if (at == std::string::npos)
    throw std::runtime_error("no " + name + " in " + text.substr(0, 200));
  const auto from = at + start.size();
  return text.substr(from, text.find('"', from) - from);
}

// The number after `"name":` in `text`.
long number_after(const std::string& text, const std::string& name) {
  const auto at = text.find("\"" + name + "\":");
  if (at == std::string::npos)
    throw std::runtime_error("no " + name + " in " + text.substr(0, 200));
  return std::stol(text.substr(at + name.size() + 3));
}

int run(const Options& options) {
  char pattern[] = "/tmp/quorvel-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  const fs::path work = pattern;
  // Removed however the run ends.
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> cleanup(
      &work, [](const fs::path* p) {
        std::error_code ignored;
        fs::remove_all(*p, ignored);
      });
  const std::string home = (work / "home").string();
  const std::string profile = "bench-" + std::to_string(::getpid());
  fs::create_directories(home);
  fs::create_directories(work / "space");
  const std::string document = make_document();
  std::ofstream(work / "space" / "Bench.md", std::ios::binary) << document;
  const std::string document_path = (work / "space" / "Bench.md").string();
  const bool node = !options.node.empty();

  const Command ours{{options.companion, "mcp"},
                     {{"HOME", home}, {"QUORVEL_BROWSER_PROFILE", profile}}};
  const Command echo{{options.floor + "/line-echo"}, {}};
  const Command node_server{{"node", options.node + "/server.mjs", options.catalog},
                            {{"HOME", home}, {"QUORVEL_BROWSER_PROFILE", profile}}};

  std::printf("quorvel-companion: %s\nmachine: %u cores; load average at start: ",
              options.companion.c_str(), std::thread::hardware_concurrency());
  {
    std::ifstream load("/proc/loadavg");
    std::string first;
    load >> first;
    std::printf("%s\n", first.c_str());
  }

  const auto wanted = [&](char section) {
    return options.sections.find(section) != std::string::npos;
  };

  // (a) start-up
  if (wanted('a')) {
    const int runs = options.quick ? 10 : 40;
    const auto started = bench::measure_start_up({ours, echo}, kInitialize, runs);
    std::optional<bench::StartUp> node_started;
    if (node)
      node_started = bench::measure_start_up({node_server}, kInitialize, options.quick ? 3 : 7)[0];
    heading("(a) start-up: spawn, first initialize answer, exit at the end of input (" +
            std::to_string(runs) + " runs, medians)");
    const double ours_start = started[0].answer_ms.median,
                 floor_start = started[1].answer_ms.median;
    row("start to initialize answer", ours_start, floor_start,
        node_started ? std::optional(node_started->answer_ms.median) : std::nullopt, "ms", 2,
        verdict(ours_start <= 2 * floor_start &&
                (!node_started || ours_start * 50 <= node_started->answer_ms.median)) +
            " <= 2x floor, <= 1/50 node");
    row("start-up CPU time (user + system)", started[0].cpu_ms.median, started[1].cpu_ms.median,
        node_started ? std::optional(node_started->cpu_ms.median) : std::nullopt, "ms", 2);
    row("end of input to exit", started[0].exit_ms.median, started[1].exit_ms.median,
        node_started ? std::optional(node_started->exit_ms.median) : std::nullopt, "ms", 2);
    row("peak RSS (mcp, after initialize)", started[0].peak_rss_kb / 1024.0,
        started[1].peak_rss_kb / 1024.0,
        node_started ? std::optional(node_started->peak_rss_kb / 1024.0) : std::nullopt, "MB", 1,
        verdict(started[0].peak_rss_kb <= 8 * 1024) + " <= 8 MB");
  }

  // (b) latency of requests answered by the server itself
  if (wanted('b')) {
    const int count = options.quick ? 2000 : 10000;
    heading("(b) sequential requests over stdio (" + std::to_string(count) +
            " each; floor: a line echo)");
    for (const char* method : {"tools/list", "ping"}) {
      const auto make = [method](int i) { return request(i + 1, method); };
      const bench::Latency mine = bench::measure_latency(ours, kInitialize, count, make);
      const bench::Latency floor = bench::measure_latency(echo, kInitialize, count, make);
      std::optional<bench::Latency> theirs;
      if (node) theirs = bench::measure_latency(node_server, kInitialize, count, make);
      const std::string name = method;
      row(name + " median", mine.micros.median, floor.micros.median,
          theirs ? std::optional(theirs->micros.median) : std::nullopt, "us", 1,
          name == "tools/list"
              ? verdict(mine.micros.median <= 2 * floor.micros.median) + " <= 2x floor"
              : "");
      row(name + " p99", mine.micros.p99, floor.micros.p99,
          theirs ? std::optional(theirs->micros.p99) : std::nullopt, "us", 1);
      row(name + " server CPU per request", mine.cpu_micros_per_request,
          floor.cpu_micros_per_request,
          theirs ? std::optional(theirs->cpu_micros_per_request) : std::nullopt, "us", 1);
      if (name == "tools/list") {
        row("peak RSS (mcp, after the requests)", mine.peak_rss_kb / 1024.0,
            floor.peak_rss_kb / 1024.0,
            theirs ? std::optional(theirs->peak_rss_kb / 1024.0) : std::nullopt, "MB", 1,
            verdict(mine.peak_rss_kb <= 8 * 1024) + " <= 8 MB");
      }
    }
  }

  // (c) tool calls through the chain
  if (!wanted('c')) return 0;
  heading(
      "(c) space_document_read of a 100 KB document: mcp -> bridge -> host -> sandbox\n"
      "    (floor: relay-client -> Unix socket -> relay-host -> frames -> relay-browser)");
  Sandbox sandbox(options, (work / "space").string(), home, profile,
                  (work / "sandbox.log").string());
  const pid_t host = sandbox.host_pid();
  const long idle_host_kb = bench::peak_rss_kb(host);
  const std::string reference = sandbox.reference("Bench.md");
  const std::string read_call = tool_call(R"({"id":")" + reference + "\"}");
  FloorRelay relay(options, (work / "floor.sock").string(), document_path);
  const Command floor_client{{options.floor + "/relay-client", (work / "floor.sock").string()}, {}};
  // The floor as the contract shapes it: three bridge calls a whole read, one a ranged read.
  FloorRelay contract(options, (work / "contract.sock").string(), document_path, "contract-host",
                      {"--instructions"});
  const Command contract_client{
      {options.floor + "/contract-client", (work / "contract.sock").string(), "3"}, {}};
  const Command contract_ranged{
      {options.floor + "/contract-client", (work / "contract.sock").string(), "1"}, {}};
  // The same chain against canned-browser, on a bridge profile of its own.
  const bench::Env canned_env{{"HOME", home}, {"QUORVEL_BROWSER_PROFILE", profile + "-canned"}};
  CannedExtension canned(options, (work / "space").string(), canned_env,
                         (work / "canned.log").string());
  const Command ours_canned{{options.companion, "mcp"}, canned_env};
  const std::string canned_reference = canned.reference("Bench.md");
  const std::string canned_call = tool_call(R"({"id":")" + canned_reference + "\"}");

  const std::string answer = read_once(ours, read_call);
  const long version = number_after(answer, "version");
  // The two extensions hold the same document under different IDs; apart from those, the tool
  // must answer the same bytes through both.
  {
    std::string through_canned = read_once(ours_canned, canned_call);
    const auto replace = [&](const std::string& from, const std::string& to) {
      for (auto at = through_canned.find(from); at != std::string::npos;
           at = through_canned.find(from, at + to.size()))
        through_canned.replace(at, from.size(), to);
    };
    replace(canned_reference, reference);
    replace(string_after(through_canned, "id"), string_after(answer, "id"));
    if (through_canned != answer)
      throw std::runtime_error("the canned extension's answer is not the sandbox's: " +
                               through_canned.substr(0, 300));
  }
  const std::string range_call =
      tool_call(R"({"id":")" + reference + R"(","from":0,"to":)" + std::to_string(kDocumentBytes) +
                R"(,"version":)" + std::to_string(version) + "}");
  const int scale = options.quick ? 4 : 1;
  double one_client_rate = 0;
  // For (e): the canned chain, the ideal floor, the sandbox chain and the contract floor by
  // number of clients.
  std::map<int, std::array<bench::Throughput, 4>> beside;
  for (const auto& [clients, calls] : {std::pair{1, 200}, std::pair{8, 50}, std::pair{32, 20}}) {
    const int n = calls / scale;
    const bench::Throughput mine = bench::measure_calls(ours, kInitialize, read_call, clients, n,
                                                        "\"isError\":true", {host, sandbox.pid()});
    const bench::Throughput floor = bench::measure_calls(floor_client, "\n", "\n", clients, n, "",
                                                         {relay.host_pid(), relay.browser_pid()});
    std::optional<bench::Throughput> theirs;
    if (node)
      theirs =
          bench::measure_calls(node_server, kInitialize, read_call, clients, n, "\"isError\":true");
    std::optional<bench::Throughput> without_sandbox;
    if (clients <= 8) {
      without_sandbox = bench::measure_calls(ours_canned, kInitialize, canned_call, clients, n,
                                             "\"isError\":true", {canned.host_pid(), canned.pid()});
      const bench::Throughput shaped =
          bench::measure_calls(contract_client, "\n", "\n", clients, n, "",
                               {contract.host_pid(), contract.browser_pid()});
      if (!shaped.failure.empty()) throw std::runtime_error("a contract floor call failed");
      beside[clients] = {*without_sandbox, floor, mine, shaped};
    }
    for (const bench::Throughput* t : std::initializer_list<const bench::Throughput*>{
             &mine, &floor, theirs ? &*theirs : nullptr,
             without_sandbox ? &*without_sandbox : nullptr}) {
      if (t != nullptr && !t->failure.empty())
        throw std::runtime_error("a call failed: " + t->failure);
    }
    const std::string who = std::to_string(clients) + (clients == 1 ? " client" : " clients");
    row("read, " + who + ", median", mine.millis.median, floor.millis.median,
        theirs ? std::optional(theirs->millis.median) : std::nullopt, "ms", 3,
        clients == 1 ? verdict(mine.millis.median <= 3 * floor.millis.median) + " <= 3x floor"
                     : "");
    row("read, " + who + ", p99", mine.millis.p99, floor.millis.p99,
        theirs ? std::optional(theirs->millis.p99) : std::nullopt, "ms", 3);
    std::string note;
    if (clients == 1) one_client_rate = mine.calls_per_second;
    if (clients == 8) {
      note = verdict(mine.calls_per_second >= 4 * one_client_rate) + " >= 4x one client (" +
             fixed(mine.calls_per_second / one_client_rate, 2) + "x)";
    }
    row("read, " + who + ", calls per second", mine.calls_per_second, floor.calls_per_second,
        theirs ? std::optional(theirs->calls_per_second) : std::nullopt, "/s", 0, note);
    if (clients == 1) {
      const bench::Throughput ranged =
          bench::measure_calls(ours, kInitialize, range_call, 1, n, "\"isError\":true");
      if (!ranged.failure.empty())
        throw std::runtime_error("a ranged read failed: " + ranged.failure);
      row("ranged read (one extension call), median", ranged.millis.median, floor.millis.median,
          std::nullopt, "ms", 3,
          verdict(ranged.millis.median <= 3 * floor.millis.median) + " <= 3x floor");
      row("peak RSS (mcp, after the calls)", mine.peak_rss_kb / 1024.0, floor.peak_rss_kb / 1024.0,
          theirs ? std::optional(theirs->peak_rss_kb / 1024.0) : std::nullopt, "MB", 1,
          verdict(mine.peak_rss_kb <= 8 * 1024) + " <= 8 MB");
    }
  }
  row("peak RSS (host, idle after the handshake)", idle_host_kb / 1024.0, std::nullopt,
      std::nullopt, "MB", 1, verdict(idle_host_kb <= 8 * 1024) + " <= 8 MB");
  row("peak RSS (host, after the calls)", bench::peak_rss_kb(host) / 1024.0, std::nullopt,
      std::nullopt, "MB", 1);

  // The ranged read (one extension call) against the canned extension and its two floors.
  const std::string canned_range_call =
      tool_call(R"({"id":")" + canned_reference + R"(","from":0,"to":)" +
                std::to_string(kDocumentBytes) + R"(,"version":)" + std::to_string(version) + "}");
  const int ranged_calls = 200 / scale;
  const bench::Throughput ranged_canned =
      bench::measure_calls(ours_canned, kInitialize, canned_range_call, 1, ranged_calls,
                           "\"isError\":true", {canned.host_pid(), canned.pid()});
  const bench::Throughput ranged_contract =
      bench::measure_calls(contract_ranged, "\n", "\n", 1, ranged_calls, "",
                           {contract.host_pid(), contract.browser_pid()});
  const bench::Throughput ranged_floor = bench::measure_calls(
      floor_client, "\n", "\n", 1, ranged_calls, "", {relay.host_pid(), relay.browser_pid()});
  for (const bench::Throughput* t : {&ranged_canned, &ranged_contract, &ranged_floor}) {
    if (!t->failure.empty()) throw std::runtime_error("a ranged read failed: " + t->failure);
  }

  heading_floors(
      "(e) the same read against a canned extension: mcp -> bridge -> host -> canned-browser,\n"
      "    which answers with the sandbox's bytes prepared once; beside it the two floors and the\n"
      "    sandbox chain of (c). contract: contract-client -> a new connection and a thread a\n"
      "    call, 8,192-byte reads -> contract-host -> frames -> relay-browser, three calls a\n"
      "    read as the tool makes; ideal floor: relay-client -> relay-host -> relay-browser, one\n"
      "    connection a read. (CPU per call: of the MCP servers, the host and the browser side\n"
      "    while the clock ran.)",
      "sandbox");
  const auto total = [](const bench::Throughput& t) {
    return t.client_cpu_ms + t.watched_cpu_ms[0] + t.watched_cpu_ms[1];
  };
  for (const auto& [clients, runs] : beside) {
    const auto& [without, floor, with, shaped] = runs;
    const std::string who = std::to_string(clients) + (clients == 1 ? " client" : " clients");
    row_floors("read, " + who + ", median", without.millis.median, shaped.millis.median,
               floor.millis.median, with.millis.median, "ms", 3,
               clients == 1 ? verdict(without.millis.median <= 1.5 * shaped.millis.median) +
                                  " <= 1.5x contract"
                            : "");
    row_floors("read, " + who + ", p99", without.millis.p99, shaped.millis.p99, floor.millis.p99,
               with.millis.p99, "ms", 3);
    row_floors("read, " + who + ", calls per second", without.calls_per_second,
               shaped.calls_per_second, floor.calls_per_second, with.calls_per_second, "/s", 0);
    row_floors("CPU per call, " + who + ": MCP server", without.client_cpu_ms, shaped.client_cpu_ms,
               floor.client_cpu_ms, with.client_cpu_ms, "ms", 3);
    row_floors("CPU per call, " + who + ": host", without.watched_cpu_ms[0],
               shaped.watched_cpu_ms[0], floor.watched_cpu_ms[0], with.watched_cpu_ms[0], "ms", 3);
    row_floors("CPU per call, " + who + ": browser side", without.watched_cpu_ms[1],
               shaped.watched_cpu_ms[1], floor.watched_cpu_ms[1], with.watched_cpu_ms[1], "ms", 3);
    row_floors("CPU per call, " + who + ": all three", total(without), total(shaped), total(floor),
               total(with), "ms", 3,
               verdict(total(without) <= 1.5 * total(shaped)) + " <= 1.5x contract");
  }
  row_floors("ranged read (one extension call), median", ranged_canned.millis.median,
             ranged_contract.millis.median, ranged_floor.millis.median, std::nullopt, "ms", 3);
  row_floors("ranged read, p99", ranged_canned.millis.p99, ranged_contract.millis.p99,
             ranged_floor.millis.p99, std::nullopt, "ms", 3);
  row_floors("ranged read, CPU per call: MCP server", ranged_canned.client_cpu_ms,
             ranged_contract.client_cpu_ms, ranged_floor.client_cpu_ms, std::nullopt, "ms", 3);
  row_floors("ranged read, CPU per call: host", ranged_canned.watched_cpu_ms[0],
             ranged_contract.watched_cpu_ms[0], ranged_floor.watched_cpu_ms[0], std::nullopt, "ms",
             3);
  row_floors("ranged read, CPU per call: all three", total(ranged_canned), total(ranged_contract),
             total(ranged_floor), std::nullopt, "ms", 3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 == argc) throw std::runtime_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--companion")
      options.companion = value();
    else if (arg == "--sandbox")
      options.sandbox = value();
    else if (arg == "--floor")
      options.floor = value();
    else if (arg == "--node")
      options.node = value();
    else if (arg == "--catalog")
      options.catalog = value();
    else if (arg == "--sections")
      options.sections = value();
    else if (arg == "--quick")
      options.quick = true;
    else {
      std::fprintf(stderr, "bench-harness: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  if (options.companion.empty() || options.sandbox.empty() || options.floor.empty()) {
    std::fprintf(stderr,
                 "usage: bench-harness --companion PATH --sandbox PATH --floor DIR "
                 "[--node DIR --catalog PATH] [--sections abc] [--quick]\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-harness: %s\n", e.what());
    return 1;
  }
}
