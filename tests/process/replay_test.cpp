// The chain's bytes, replayed: a corpus of requests and extension answers goes through a real
// host (the test plays the browser and a bridge client) and through a real MCP server in front
// of it, and every byte each program writes is compared with a recording. What is compared:
// the frames the host sends the extension (its forwarded requests and its own replies), the
// line the bridge client reads (or that its connection closed), and the MCP server's line for
// each tools/call. The inputs are written into the recording too, so that a changed case
// cannot pass against an old recording.
//
// The recording lives in tests/process/replay/{host,mcp}/, one file per case. To record it
// again (only when a wire is meant to change), from the top of the source tree:
//
//   QUORVEL_REPLAY_RECORD=$PWD/tests/process/replay ctest --preset linux-test -R '^process_linux$'
//
// (the other tests of that run only compare). Then run both builds in compare mode and read
// `git diff` before committing.
//
// File format: one record a line, "<label> <bytes>", the bytes escaped so that any byte
// survives and a diff stays readable: printable ASCII as itself, "\\" for a backslash, "\xNN"
// for any other byte, "\{N}" before one such unit for a run of N equal bytes and "\{N:P}"
// before P units for a pattern of P bytes repeated N times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fakes/frames.h"
#include "process/fake_extension.h"
#include "wire/frame_codec.h"

#ifndef QUORVEL_REPLAY_DIR
#error "QUORVEL_REPLAY_DIR names the recorded corpus"
#endif

namespace quorvel::testing {
namespace {

constexpr char kIdMark[] = "@ID@";

// ---- Transcripts and their files ----

struct Record {
  std::string label;
  std::string bytes;
};
using Transcript = std::vector<Record>;

void escape_unit(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (c == '\\') {
    out += "\\\\";
  } else if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
  } else {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
}

std::string escaped(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    // The longest stretch from here that repeats a pattern of 1 to 32 bytes, if it is long:
    // 32 equal bytes, or 64 bytes of a longer pattern repeated at least 4 times.
    std::size_t best_period = 0;
    std::size_t best_count = 0;
    for (std::size_t period = 1; period <= 32 && i + 2 * period <= bytes.size(); ++period) {
      std::size_t count = 1;
      while (i + (count + 1) * period <= bytes.size() &&
             bytes.compare(i + count * period, period, bytes.substr(i, period)) == 0) {
        ++count;
      }
      const bool long_enough = period == 1 ? count >= 32 : count >= 4 && count * period >= 64;
      if (long_enough && count * period > best_count * best_period) {
        best_period = period;
        best_count = count;
      }
    }
    if (best_period == 0) {
      escape_unit(out, static_cast<unsigned char>(bytes[i++]));
      continue;
    }
    out += "\\{" + std::to_string(best_count);
    if (best_period > 1) out += ":" + std::to_string(best_period);
    out += "}";
    for (std::size_t k = 0; k < best_period; ++k) {
      escape_unit(out, static_cast<unsigned char>(bytes[i + k]));
    }
    i += best_count * best_period;
  }
  return out;
}

// The inverse of escaped(); throws on text it could not have written.
std::string unescaped(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  const auto unit = [&]() -> char {
    if (i >= text.size()) throw std::runtime_error("escape cut short");
    if (text[i] != '\\') return text[i++];
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      i += 2;
      return '\\';
    }
    if (i + 3 < text.size() && text[i + 1] == 'x') {
      const auto value = std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16);
      i += 4;
      return static_cast<char>(value);
    }
    throw std::runtime_error("unknown escape at " + std::to_string(i));
  };
  while (i < text.size()) {
    if (text.substr(i, 2) != "\\{") {
      out += unit();
      continue;
    }
    const std::size_t close = text.find('}', i);
    if (close == std::string_view::npos) throw std::runtime_error("unclosed run");
    const std::string counts(text.substr(i + 2, close - i - 2));
    const std::size_t colon = counts.find(':');
    const std::size_t count = std::stoul(counts.substr(0, colon));
    const std::size_t period =
        colon == std::string::npos ? 1 : std::stoul(counts.substr(colon + 1));
    i = close + 1;
    std::string pattern;
    for (std::size_t k = 0; k < period; ++k) pattern += unit();
    for (std::size_t k = 0; k < count; ++k) out += pattern;
  }
  return out;
}

std::string file_text(const Transcript& transcript) {
  std::string text;
  for (const Record& record : transcript) text += record.label + " " + escaped(record.bytes) + "\n";
  return text;
}

Transcript parse_file(const std::string& text) {
  Transcript transcript;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) throw std::runtime_error("a record without a label: " + line);
    transcript.push_back({line.substr(0, space), unescaped(line.substr(space + 1))});
  }
  return transcript;
}

std::string context(const std::string& bytes, std::size_t at) {
  const std::size_t from = at > 60 ? at - 60 : 0;
  return (from > 0 ? "..." : "") + escaped(bytes.substr(from, at - from)) + " >>>" +
         escaped(bytes.substr(at, 60)) + (at + 60 < bytes.size() ? "..." : "");
}

// Writes the transcript (record mode) or compares it with the recording: the first difference,
// with the case's name, the record and the byte offset within it, and text around it.
void settle(const std::string& level, const std::string& name, const Transcript& actual) {
  const char* record_dir = std::getenv("QUORVEL_REPLAY_RECORD");
  if (record_dir != nullptr && *record_dir != '\0') {
    const std::filesystem::path dir = std::filesystem::path(record_dir) / level;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / (name + ".txt"), std::ios::binary) << file_text(actual);
    return;
  }
  const std::filesystem::path path =
      std::filesystem::path(QUORVEL_REPLAY_DIR) / level / (name + ".txt");
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file.good()) << level << "/" << name << ": no recording at " << path;
  const Transcript expected = parse_file(std::string(std::istreambuf_iterator<char>(file), {}));
  for (std::size_t r = 0; r < std::max(expected.size(), actual.size()); ++r) {
    if (r >= expected.size()) {
      ADD_FAILURE() << level << "/" << name << ": record " << r + 1 << " (" << actual[r].label
                    << ") was not recorded: " << context(actual[r].bytes, 0);
      return;
    }
    if (r >= actual.size()) {
      ADD_FAILURE() << level << "/" << name << ": record " << r + 1 << " (" << expected[r].label
                    << ") is missing; recorded: " << context(expected[r].bytes, 0);
      return;
    }
    const Record& want = expected[r];
    const Record& got = actual[r];
    if (want.label == got.label && want.bytes == got.bytes) continue;
    std::size_t at = 0;
    while (at < want.bytes.size() && at < got.bytes.size() && want.bytes[at] == got.bytes[at]) {
      ++at;
    }
    ADD_FAILURE() << level << "/" << name << ": record " << r + 1 << " differs"
                  << (want.label != got.label ? " in its label" : "") << " at byte " << at
                  << " (recorded " << want.bytes.size() << " bytes, now " << got.bytes.size()
                  << ")\n  recorded " << want.label << " " << context(want.bytes, at)
                  << "\n  now      " << got.label << " " << context(got.bytes, at);
    return;
  }
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// ---- The browser's side: frames on the host's standard streams ----

class Browser {
 public:
  explicit Browser(const EnvChanges& env) : host_(companion_command({kTestOrigin}), env) {}

  bool send(const std::string& body) { return host_.write(framed(body)); }
  // The next frame's body; nullopt when none comes within `timeout`.
  std::optional<std::string> next(std::chrono::milliseconds timeout) {
    const auto header = host_.read_bytes(wire::kFrameLengthBytes, timeout);
    if (!header) return std::nullopt;
    return host_.read_bytes(wire::decode_frame_length(*header), 10s);
  }
  // A ping after whatever was sent: every reply the host wrote before answering it, which are
  // all the replies to what came before (the host handles the extension's messages in order).
  std::vector<std::string> replies_until_synced() {
    std::vector<std::string> replies;
    send(R"({"id":"sync","method":"ping","payload":{"protocolVersion":1}})");
    for (;;) {
      auto frame = next(10s);
      if (!frame) {
        replies.push_back("<no answer to the ping>");
        return replies;
      }
      if (frame->starts_with(R"({"id":"sync",)")) return replies;
      replies.push_back(std::move(*frame));
    }
  }
  ChildProcess& host() { return host_; }

 private:
  ChildProcess host_;
};

// ---- Host level ----

struct HostCase {
  std::string name;
  std::string request;               // the client's line, without its line feed; @ID@ for the id
  std::vector<std::string> answers;  // the extension's frames, once the request is forwarded
};

std::string nested(int levels) {  // `levels` arrays, one inside the other
  return std::string(levels, '[') + "0" + std::string(levels, ']');
}

// An answer frame of exactly `size` bytes for a 16-character ID: {"id":"@ID@",...}, its
// "result" a string padded with `fill` (white space is put between members when `fill` is
// white space, the string then being empty).
std::string sized_answer(std::size_t size, char fill) {
  const std::size_t id_growth = 16 - (sizeof kIdMark - 1);
  if (fill == ' ') {
    const std::string head = R"({"id":"@ID@",)";
    const std::string tail = R"("result":"x"})";
    return head + std::string(size - head.size() - tail.size() - id_growth, ' ') + tail;
  }
  const std::string head = R"({"id":"@ID@","result":")";
  return head + std::string(size - head.size() - 2 - id_growth, fill) + "\"}";
}

// An answer frame of exactly `size` bytes for a 16-character ID whose "result" is a string of
// `unit` repeated (and as many "x" as make up the size).
std::string filled_answer(std::size_t size, const std::string& unit) {
  const std::size_t id_growth = 16 - (sizeof kIdMark - 1);
  const std::string head = R"({"id":"@ID@","result":")";
  const std::size_t room = size - head.size() - 2 - id_growth;
  std::string text;
  for (std::size_t n = 0; n < room / unit.size(); ++n) text += unit;
  return head + text + std::string(room % unit.size(), 'x') + "\"}";
}

std::string request_line(const std::string& args) {
  return R"({"id":"@ID@","method":"readReviewDocument","args":)" + args + "}";
}

std::vector<HostCase> host_cases() {
  const std::string plain = request_line(R"({"kernelBridgeVersion":1,"kernelArguments":["d1"]})");
  const std::string ok = R"({"id":"@ID@","result":true})";
  // After an answer the host may drop: one it cannot drop, so that the client's line shows
  // which of the two it relayed.
  const std::string later = R"({"id":"@ID@","result":"the later answer"})";
  const std::string fixed_forward =
      R"({"id":"@ID@","kind":"mcp-request","method":"readReviewDocument","args":""})";
  const std::string pad(921600 - (fixed_forward.size() + 12), 'p');
  const std::string numbers_int =
      "[0,-0,1,-1,100,9007199254740993,-9223372036854775808,9223372036854775807,"
      "9223372036854775808,18446744073709551615,18446744073709551616,"
      "123456789012345678901234567890,-123456789012345678901234567890]";
  const std::string numbers_real =
      "[1.0,-1.0,0.1,-0.0,1e5,1E5,1e+2,1E+2,1e-2,1E-2,1.5e300,2.5,0.30000000000000004,"
      "1.7976931348623157e308,5e-324,4.9e-324,1.00000000000000001,100e0,-0.5E-3]";
  std::vector<HostCase> cases = {
      // Requests towards the extension.
      {"request-no-args", R"({"id":"@ID@","method":"readReviewDocument"})", {ok}},
      {"request-args-null", request_line("null"), {ok}},
      {"request-args", plain, {ok}},
      {"request-args-white-space",
       "{ \"id\" : \"@ID@\" ,\t\"method\":\"m\", \"args\" : { \"a\" : [ 1 , 2 ,\t3 ] , \"b\" : "
       "{ } , \"c\" : [ ] }\t}",
       {ok}},
      {"request-white-space-around-the-line", " \t" + plain + " \t", {ok}},
      {"request-crlf-line", plain + "\r", {ok}},
      {"request-escapes",
       request_line(
           R"({"s":"a\/b \u00e9 \u00E9 \uD83D\uDE00 \ud83d\ude00 \" \\ \b\f\n\r\t \u0000 \u001F \u007f \u2028 \uFFFF"})"),
       {ok}},
      {"request-escaped-method",
       R"({"id":"@ID@","method":"read\u0052eview\/Doc\u00e9","args":1})",
       {ok}},
      {"request-raw-non-ascii",
       request_line("{\"s\":\"caf\xC3\xA9 \xE4\xB8\x96 \xF0\x9F\x99\x82\"}"),
       {ok}},
      {"request-lone-high-surrogate", request_line(R"(["\ud800"])"), {ok}},
      {"request-lone-low-surrogate", request_line(R"(["\udc00x"])"), {ok}},
      {"request-extra-members",
       R"({"id":"@ID@","method":"m","args":1,"extra":{"x":[1]},"kind":"other","jsonrpc":"2.0"})",
       {ok}},
      {"request-odd-member-order", R"({"args":[1,{"b":1,"a":2}],"method":"m","id":"@ID@"})", {ok}},
      {"request-duplicate-args", R"({"id":"@ID@","method":"m","args":1,"args":{"z":2}})", {ok}},
      {"request-duplicate-method", R"({"id":"@ID@","method":"first","method":"second"})", {ok}},
      {"request-duplicate-id",
       R"({"id":"Dup0000000000001","method":"m","id":"@ID@"})",
       {ok, R"({"id":"Dup0000000000001","result":"to the other id"})"}},
      {"request-duplicate-key-in-args", request_line(R"({"a":1,"a":2})"), {ok}},
      {"request-integers", request_line(numbers_int), {ok}},
      {"request-reals", request_line(numbers_real), {ok}},
      {"request-number-out-of-range", request_line("[1e400]"), {ok}},
      {"request-uuid-id",
       R"({"id":"0123abcd-89ab-cdef-0123-456789ABCDEF","method":"m","args":[]})",
       {R"({"id":"0123abcd-89ab-cdef-0123-456789ABCDEF","result":"uuid"})"}},
      {"request-forwarded-exactly-921600",
       R"({"id":"@ID@","method":"readReviewDocument","args":")" + pad + "\"}",
       {ok}},
      {"request-forwarded-921601",
       R"({"id":"@ID@","method":"readReviewDocument","args":")" + pad + "p\"}",
       {ok}},
      // Requests that end the connection.
      {"request-not-json", R"({"id":"@ID@","method":)", {ok}},
      {"request-invalid-id", R"({"id":"0123456789ABCDE+","method":"m"})", {ok}},
      {"request-raw-invalid-utf8", request_line("[\"\xFF\"]"), {ok}},

      // Answers from the extension.
      {"answer-result-only", plain, {R"({"id":"@ID@","result":{"title":"T","n":[1,2]}})", later}},
      {"answer-error-only",
       plain,
       {R"({"id":"@ID@","error":{"code":"DOCUMENT_NOT_FOUND","message":"Not here"}})", later}},
      {"answer-result-and-error",
       plain,
       {R"({"id":"@ID@","result":1,"error":{"code":"X","message":"m"}})", later}},
      {"answer-error-and-result",
       plain,
       {R"({"id":"@ID@","error":{"code":"X","message":"m"},"result":1})", later}},
      {"answer-neither", plain, {R"({"id":"@ID@"})", later}},
      {"answer-result-null", plain, {R"({"id":"@ID@","result":null})", later}},
      {"answer-extra-members",
       plain,
       {R"({"kind":"mcp-response","id":"@ID@","extra":{"a":[1,2]},"result":{"b":1,"a":2},"z":null})",
        later}},
      {"answer-white-space",
       plain,
       {"{\n  \"id\" : \"@ID@\" ,\r\n\t\"result\" : { \"a\" : [ 1 , 2 ] , \"b\" : { } }\n}\n",
        later}},
      {"answer-result-before-id", plain, {R"({"result":[1,"x"],"id":"@ID@"})", later}},
      {"answer-escapes",
       plain,
       {R"({"id":"@ID@","result":"a\/b \u00e9 \u00E9 \uD83D\uDE00 \ud83d\ude00 \" \\ \b\f\n\r\t \u0000 \u001F \u007f \u2028 \uFFFF \u0041"})",
        later}},
      {"answer-raw-non-ascii",
       plain,
       {"{\"id\":\"@ID@\",\"result\":\"caf\xC3\xA9 \xD0\xBC\xD0\xB8\xD1\x80 \xE4\xB8\x96 "
        "\xD9\x85\xD8\xB1 \xF0\x9F\x99\x82 \xEF\xBB\xBF\"}",
        later}},
      {"answer-escaped-id", plain, {R"({"id":"\u0052@ID1@","result":"escaped id"})", later}},
      {"answer-lone-high-surrogate", plain, {R"({"id":"@ID@","result":"\ud800"})", later}},
      {"answer-lone-low-surrogate", plain, {R"({"id":"@ID@","result":"\udc00"})", later}},
      {"answer-reversed-surrogates", plain, {R"({"id":"@ID@","result":"\udc00\ud800"})", later}},
      {"answer-high-surrogate-then-letter", plain, {R"({"id":"@ID@","result":"\ud83dx"})", later}},
      {"answer-lone-surrogate-in-a-key", plain, {R"({"id":"@ID@","result":{"\ud800":1}})", later}},
      {"answer-invalid-utf8-byte", plain, {"{\"id\":\"@ID@\",\"result\":\"a\xFF\"}", later}},
      {"answer-invalid-utf8-overlong", plain, {"{\"id\":\"@ID@\",\"result\":\"\xC0\xAF\"}", later}},
      {"answer-invalid-utf8-encoded-surrogate",
       plain,
       {"{\"id\":\"@ID@\",\"result\":\"\xED\xA0\x80\"}", later}},
      {"answer-invalid-utf8-cut-short",
       plain,
       {"{\"id\":\"@ID@\",\"result\":\"\xE2\x82\"}", later}},
      {"answer-invalid-utf8-outside-strings", plain, {"{\"id\":\"@ID@\",\"result\":1}\xFF", later}},
      {"answer-duplicate-result", plain, {R"({"id":"@ID@","result":1,"result":2})", later}},
      {"answer-duplicate-id-theirs-first",
       plain,
       {R"({"id":"@ID@","id":"Other00000000000","result":1})", later}},
      {"answer-duplicate-id-theirs-last",
       plain,
       {R"({"id":"Other00000000000","id":"@ID@","result":1})", later}},
      {"answer-duplicate-error",
       plain,
       {R"({"id":"@ID@","error":{"code":"A","message":"a"},"error":{"code":"B","message":"b"}})",
        later}},
      {"answer-nesting-128", plain, {R"({"id":"@ID@","result":)" + nested(127) + "}", later}},
      {"answer-nesting-129", plain, {R"({"id":"@ID@","result":)" + nested(128) + "}", later}},
      {"answer-id-number", plain, {R"({"id":5,"result":1})", later}},
      {"answer-id-null", plain, {R"({"id":null,"result":1})", later}},
      {"answer-id-array", plain, {R"({"id":["@ID@"],"result":1})", later}},
      {"answer-id-missing", plain, {R"({"result":1})", later}},
      {"answer-id-not-a-request-id", plain, {R"({"id":"short","result":1})", later}},
      {"answer-to-nobody", plain, {R"({"id":"Nobody0000000000","result":1})", later}},
      {"answer-not-an-object", plain, {R"(["@ID@"])", later}},
      {"answer-empty-frame", plain, {"", later}},
      {"answer-trailing-text", plain, {R"({"id":"@ID@","result":1} x)", later}},
      {"answer-method-ping",
       plain,
       {R"({"id":"@ID@","method":"ping","payload":{"protocolVersion":1}})", later}},
      {"answer-method-PING", plain, {R"({"id":"@ID@","method":"PING","result":1})", later}},
      {"answer-method-other", plain, {R"({"id":"@ID@","method":"x","result":1})", later}},
      {"answer-integers", plain, {R"({"id":"@ID@","result":)" + numbers_int + "}", later}},
      {"answer-reals", plain, {R"({"id":"@ID@","result":)" + numbers_real + "}", later}},
      {"answer-number-out-of-range", plain, {R"({"id":"@ID@","result":[1e400]})", later}},
      {"answer-error-extra-members",
       plain,
       {R"({"id":"@ID@","error":{"code":"X","message":"m","details":{"b":1,"a":[]},"z":0}})",
        later}},
      {"answer-error-odd-order",
       plain,
       {R"({"error":{"details":null,"message":"m","code":"X"},"id":"@ID@"})", later}},
      {"answer-error-a-string", plain, {R"({"id":"@ID@","error":"broken"})", later}},
      {"answer-error-code-a-number",
       plain,
       {R"({"id":"@ID@","error":{"code":5,"message":"m"}})", later}},
      {"answer-error-null", plain, {R"({"id":"@ID@","error":null})", later}},
      {"answer-exactly-the-frame-limit", plain, {sized_answer(1048576, 'x'), later}},
      {"answer-frame-limit-in-white-space", plain, {sized_answer(1048576, ' '), later}},
      {"answer-frame-limit-non-ascii",
       plain,
       {filled_answer(1048576, "\xC3\xA9\xE4\xB8\x96\xF0\x9F\x99\x82"), later}},
      {"answer-frame-limit-escapes", plain, {filled_answer(1048576, R"(\u00e9\/\n)"), later}},
      {"answer-frame-limit-control-escapes", plain, {filled_answer(1048576, R"(\u0001)"), later}},
      // More of the extension's forms.
      {"answer-byte-order-mark", plain, {"\xEF\xBB\xBF" + ok, later}},
      {"answer-raw-control-character", plain, {"{\"id\":\"@ID@\",\"result\":\"a\x01\"}", later}},
      {"answer-raw-delete-and-noncharacters",
       plain,
       {"{\"id\":\"@ID@\",\"result\":\"\x7F \xEF\xBF\xBE \xF4\x8F\xBF\xBF\"}", later}},
      {"answer-raw-above-unicode",
       plain,
       {"{\"id\":\"@ID@\",\"result\":\"\xF4\x90\x80\x80\"}", later}},
      {"answer-mixed-case-surrogate-escapes",
       plain,
       {R"({"id":"@ID@","result":"\uD83d\uDe00 \uDBFF\uDFFF \uD800\uDC00"})", later}},
      {"answer-keys",
       plain,
       {R"({"id":"@ID@","result":{"":1,"\u0000":2,"a\/b":3,"\u00e9":4,"a":{"a":1,"a":2}}})",
        later}},
      {"answer-id-with-white-space", plain, {R"({"id":"@ID@ ","result":1})", later}},
      {"answer-more-numbers",
       plain,
       {R"({"id":"@ID@","result":[1.0e0,-0e0,0e+0,-1e-400,1e-7,123.456e2,1.5,0.000001,1e21,1e22,-9223372036854775809,1E-0]})",
        later}},
      {"answer-nesting-127-objects",
       plain,
       {R"({"id":"@ID@","result":)" +
            [] {
              std::string text;
              for (int i = 0; i < 126; ++i) text += R"({"a":)";
              return text + "1" + std::string(126, '}') + "}";
            }(),
        later}},
      {"answer-error-with-extra-top-level-members",
       plain,
       {R"({"z":1,"error":{"message":"m","code":"X"},"id":"@ID@","kind":"x"})", later}},
      {"request-nesting-128", request_line(nested(127)), {ok}},
      {"request-nesting-129", request_line(nested(128)), {ok}},
      {"request-method-not-a-string", R"({"id":"@ID@","method":5})", {ok}},
  };
  return cases;
}

class Replay : public BridgeTest {};

// One host, one client connection (a new one after each case that ends its connection), the
// cases in order; the last case is a frame over the limit, which ends the host.
TEST_F(Replay, HostRelaysTheSameBytes) {
  Browser browser(env());
  ASSERT_TRUE(browser.send(R"({"id":"hello","method":"ping","payload":{"protocolVersion":1}})"));
  ASSERT_TRUE(browser.next(10s).has_value()) << browser.host().error_text();

  auto client = std::make_unique<ChildProcess>(probe_command({"raw"}), env());
  int number = 0;
  for (const HostCase& c : host_cases()) {
    SCOPED_TRACE(c.name);
    char id[17];
    std::snprintf(id, sizeof id, "Replay%010d", ++number);
    Transcript transcript;
    const std::string line = replaced(c.request, kIdMark, id) + "\n";
    transcript.push_back({"client>host", line});
    ASSERT_TRUE(client->write(line));

    // Whichever comes first: the request forwarded, the client's answer, or its end.
    std::optional<std::string> forwarded;
    std::optional<std::string> answer;
    bool closed = false;
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline;) {
      if ((forwarded = browser.next(20ms))) break;
      if ((answer = client->read_line(20ms))) break;
      if (client->wait(0ms)) {
        closed = true;
        break;
      }
    }
    if (forwarded) {
      transcript.push_back({"host>extension", *forwarded});
      for (const std::string& frame : c.answers) {
        const std::string body = replaced(replaced(frame, "@ID1@", id + 1), kIdMark, id);
        transcript.push_back({"extension>host", body});
        ASSERT_TRUE(browser.send(body));
      }
    }
    for (std::string& reply : browser.replies_until_synced()) {
      transcript.push_back({"host>extension", std::move(reply)});
    }
    bool silent = false;
    if (!answer && !closed) {
      answer = client->read_line(10s);
      if (!answer) {
        closed = client->wait(2s).has_value();
        silent = !closed;
      }
    }
    transcript.push_back({"host>client", answer   ? *answer + "\n"
                                         : closed ? "<connection closed>"
                                                  : "<no answer within 10 s>"});
    settle("host", c.name, transcript);
    if (closed || silent) {
      if (silent) client->kill();
      EXPECT_EQ(client->wait(10s), silent ? -1 : 0);
      client = std::make_unique<ChildProcess>(probe_command({"raw"}), env());
    }
  }

  // One byte over the frame limit: the host ends with status 3 and writes nothing more.
  Transcript transcript;
  const std::string over = replaced(sized_answer(1048577, 'x'), kIdMark, "Replay9999999999");
  transcript.push_back({"extension>host", over});
  (void)browser.host().write(framed(over));  // the host ends after the length, unread
  const auto status = browser.host().wait(30s);
  transcript.push_back({"host>extension", browser.host().read_all(10s)});
  transcript.push_back({"host-exit", status ? std::to_string(*status) : "<still running>"});
  transcript.push_back({"host>client", client->read_line(10s).value_or("<connection closed>")});
  settle("host", "answer-over-the-frame-limit", transcript);
}

// ---- MCP level ----

// The extension's answers to one tools/call, by kernel method: the frames to send, in order,
// for each forwarded request of that method; null for a method not named.
using Answers = std::map<std::string, std::vector<std::string>>;

struct McpCase {
  std::string name;
  std::string tool;
  std::string arguments;
  Answers answers;
};

std::string ok_frame(const std::string& result) {
  return R"({"id":"@ID@","result":)" + result + "}";
}

std::string document(const std::string& content, const std::string& comments = "[]",
                     const std::string& extra = "",
                     const std::string& title = R"(Caf\u00e9 notes)") {
  return R"({"id":"d1","title":")" + title + R"(","content":")" + content +
         R"(","version":4,"suggestions":[],"comments":)" + comments + extra + "}";
}

// A document answer of exactly `frame_size` bytes for a 16-character ID, its content `unit`
// repeated (and as many "x" as make up the size).
std::string sized_document(std::size_t frame_size, const std::string& unit = "x") {
  const std::size_t id_growth = 16 - (sizeof kIdMark - 1);
  // Compact, with nothing escaped, as the host writes it: the line it relays is the frame's
  // body and a line feed.
  const std::size_t room =
      frame_size - (ok_frame(document("", "[]", "", "Notes")).size() + id_growth);
  std::string content;
  for (std::size_t n = 0; n < room / unit.size(); ++n) content += unit;
  content.append(room % unit.size(), 'x');
  return ok_frame(document(content, "[]", "", "Notes"));
}

std::vector<McpCase> mcp_cases() {
  const std::string mixed =
      "Hello \xD0\xBC\xD0\xB8\xD1\x80 \xE4\xB8\x96\xE7\x95\x8C \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8"
      "\xD8\xA7 \xF0\x9F\x99\x82 e\xCC\x81 \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB World";
  const std::string escaped_text =
      R"(Caf\u00e9 \u00E9 a\/b \uD83D\uDE42 \ud83d\udc69\u200D\ud83d\udcbb \"q\" \\ tab\tend\nline \u0000 \u2028)";
  const std::string comments =
      "[{\"id\":\"c1\",\"status\":\"pending\",\"body\":\"Fix \xE4\xB8\x96 \\u00e9\","
      "\"quote\":\"\xF0\x9F\x99\x82\",\"anchor\":{\"from\":1,\"to\":2},\"extra\":[1]},"
      "{\"status\":\"done\",\"id\":\"c2\",\"resolved\":{\"by\":\"x\"},\"stale\":true}]";
  const Answers instructions = {
      {"readInstructions", {ok_frame(R"({"content":"Be kind \u00e9 \uD83D\uDE42"})")}}};
  const auto with_document = [&](const std::vector<std::string>& frames) {
    Answers answers = instructions;
    answers["readReviewDocument"] = frames;
    return answers;
  };
  const std::string later = ok_frame(document("the later answer"));
  const std::string tree =
      R"({"treeRevision":7,"extra":true,"nodes":[{"kind":"folder","id":"f1","name":"Proj\u00e9cts"},)"
      "{\"kind\":\"folder\",\"id\":\"f2\",\"name\":\"\xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x99\x82\","
      "\"parentId\":\"f1\",\"x\":1},"
      R"({"kind":"document","id":"d1","title":"T","parentId":"f2"},)"
      R"({"kind":"folder","id":"f3","name":"a\/b \uD83D\uDE42"}]})";
  return {
      {"read-whole-mixed-scripts", "space_document_read", R"({"id":"space:d1"})",
       with_document({ok_frame(document(mixed, comments))})},
      {"read-ranged-mixed-scripts", "space_document_read",
       R"({"id":"d1","from":6,"to":20,"version":4})", with_document({ok_frame(document(mixed))})},
      {"read-escaped", "space_document_read", R"({"id":"d1"})",
       with_document({ok_frame(document(escaped_text))})},
      {"read-ranged-escaped", "space_document_read", R"({"id":"d1","from":3,"to":12})",
       with_document({ok_frame(document(escaped_text))})},
      {"read-extra-members", "space_document_read", R"({"id":"d1"})",
       with_document({R"({"kind":"x","id":"@ID@","result":)" +
                      document("abc", comments, R"(,"extra":{"b":1,"a":[1.0,-0,1E+2]},"z":null)") +
                      R"(,"more":1})"})},
      {"read-lone-surrogate-then-valid", "space_document_read", R"({"id":"d1"})",
       with_document({ok_frame(document(R"(bad \ud800)")), later})},
      {"read-invalid-utf8-then-valid", "space_document_read", R"({"id":"d1"})",
       with_document({ok_frame(document("bad \xFF\xFE")), later})},
      {"read-at-the-client-limit", "space_document_read", R"({"id":"d1"})",
       with_document({sized_document(1048575)})},
      {"read-one-over-the-client-limit", "space_document_read", R"({"id":"d1"})",
       with_document({sized_document(1048576)})},
      {"read-not-found", "space_document_read", R"({"id":"d1"})",
       with_document({ok_frame("null")})},
      {"read-invalid-shape", "space_document_read", R"({"id":"d1"})",
       with_document({ok_frame(R"({"id":"d1","content":5})")})},
      {"read-version-conflict", "space_document_read", R"({"id":"d1","version":3})",
       with_document({ok_frame(document("abc"))})},
      {"read-error-known-code", "space_document_read", R"({"id":"d1"})",
       with_document(
           {R"({"id":"@ID@","error":{"code":"DOCUMENT_NOT_FOUND","message":"No such \u00e9 doc"}})"})},
      {"read-error-unknown-code", "space_document_read", R"({"id":"d1"})",
       with_document(
           {R"({"id":"@ID@","error":{"message":"Strange \uD83D\uDE42","code":"WEIRD_CODE","details":{"a":1}}})"})},
      {"read-error-malformed", "space_document_read", R"({"id":"d1"})",
       with_document({R"({"id":"@ID@","error":{"code":5}})"})},
      {"read-error-a-string", "space_document_read", R"({"id":"d1"})",
       with_document({R"({"id":"@ID@","error":"broken"})"})},
      {"read-instructions-error",
       "space_document_read",
       R"({"id":"d1"})",
       {{"readReviewDocument", {ok_frame(document("abc"))}},
        {"readInstructions", {R"({"id":"@ID@","error":{"code":"X","message":"no"}})"}}}},
      {"find-mixed-scripts", "space_document_find",
       R"({"docId":"d1","version":4,"query":"\u4e16","caseSensitive":false})",
       with_document({ok_frame(document(mixed + " " + mixed))})},
      {"find-case-insensitive-escaped", "space_document_find",
       R"({"docId":"d1","version":4,"query":"CAF\u00c9"})",
       with_document({ok_frame(document(escaped_text + " caf\\u00E9"))})},
      {"find-not-found-document", "space_document_find",
       R"({"docId":"d1","version":4,"query":"x"})", with_document({ok_frame("null")})},
      {"folder-list", "space_folder_list", "{}", {{"getTreeSnapshot", {ok_frame(tree)}}}},
      {"folder-list-limited",
       "space_folder_list",
       R"({"limit":2})",
       {{"getTreeSnapshot", {ok_frame(tree)}}}},
      {"folder-list-error",
       "space_folder_list",
       "{}",
       {{"getTreeSnapshot", {R"({"id":"@ID@","error":{"code":"BUSY","message":"later"}})"}}}},
      {"folder-list-invalid-tree",
       "space_folder_list",
       "{}",
       {{"getTreeSnapshot", {ok_frame(R"({"nodes":5})")}}}},
      {"comment-list", "space_comment_list", R"({"docId":"d1"})",
       with_document({ok_frame(document(mixed, comments))})},
      {"comment-list-pending", "space_comment_list", R"({"docId":"d1","status":"pending"})",
       with_document({ok_frame(document(mixed, comments))})},
      {"comment-list-done", "space_comment_list", R"({"docId":"d1","status":"done"})",
       with_document({ok_frame(document(mixed, comments))})},
      {"comment-list-error", "space_comment_list", R"({"docId":"d1"})",
       with_document({R"({"id":"@ID@","error":{"code":"DOCUMENT_NOT_FOUND","message":"gone"}})"})},
      {"read-ranged-whole-pair", "space_document_read",
       R"({"id":"d1","from":6,"to":21,"version":4})", with_document({ok_frame(document(mixed))})},
      {"read-ranged-empty", "space_document_read", R"({"id":"d1","from":19,"to":19})",
       with_document({ok_frame(document(mixed))})},
      {"read-empty-document", "space_document_read", R"({"id":"d1"})",
       with_document({ok_frame(document(""))})},
      {"read-near-the-limit-escaped", "space_document_read", R"({"id":"d1"})",
       with_document({ok_frame(document([] {
         std::string text;
         while (text.size() < 1048000) text += R"(\u00e9\uD83D\uDE42)";
         return text;
       }()))})},
      {"read-at-the-client-limit-non-ascii", "space_document_read", R"({"id":"d1"})",
       with_document({sized_document(1048575, "\xC3\xA9\xF0\x9F\x99\x82\xE4\xB8\x96")})},
      {"find-surrogate-pair-case-sensitive", "space_document_find",
       R"({"docId":"d1","version":4,"query":"\ud83d\ude42","caseSensitive":true})",
       with_document({ok_frame(document(mixed + " \\uD83D\\uDE42"))})},
      {"find-nothing", "space_document_find", R"({"docId":"d1","version":4,"query":"absent"})",
       with_document({ok_frame(document(mixed))})},
  };
}

// One host and one MCP server session for every case; the heartbeat's reports are answered
// and left out of the record. The host's request IDs are random: recorded as @ID@.
TEST_F(Replay, McpServerWritesTheSameBytes) {
  Browser browser(env());
  ASSERT_TRUE(browser.send(R"({"id":"hello","method":"ping","payload":{"protocolVersion":1}})"));
  ASSERT_TRUE(browser.next(10s).has_value()) << browser.host().error_text();
  ChildProcess server(companion_command({"mcp"}), env());

  int number = 0;
  for (const McpCase& c : mcp_cases()) {
    SCOPED_TRACE(c.name);
    Transcript transcript;
    const std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(++number) +
                             R"(,"method":"tools/call","params":{"name":")" + c.tool +
                             R"(","arguments":)" + c.arguments + "}}\n";
    transcript.push_back({"agent>mcp", line});
    ASSERT_TRUE(server.write(line));
    std::optional<std::string> reply;
    // Answers a forwarded request from the case's frames, or the heartbeat's report with null;
    // records everything but the heartbeat.
    const auto handle = [&](const std::string& frame) {
      const bool forwarded = frame.starts_with(R"({"id":")") && frame.size() > 45 &&
                             frame.compare(23, 22, R"(","kind":"mcp-request")") == 0;
      if (!forwarded) {
        transcript.push_back({"host>extension", frame});
        return true;
      }
      const std::string id = frame.substr(7, 16);
      if (frame.find(R"("method":"quorvel.runtime_status")") != std::string::npos) {
        return browser.send(R"({"id":")" + id + R"(","result":null})");
      }
      transcript.push_back({"host>extension", replaced(frame, id, kIdMark)});
      const std::size_t method_at = frame.find(R"("method":")");
      const std::string method =
          method_at == std::string::npos
              ? ""
              : frame.substr(method_at + 10, frame.find('"', method_at + 10) - method_at - 10);
      const auto answers = c.answers.find(method);
      const std::vector<std::string> frames =
          answers != c.answers.end() ? answers->second
                                     : std::vector<std::string>{R"({"id":"@ID@","result":null})"};
      for (const std::string& body : frames) {
        transcript.push_back({"extension>host", body});
        if (!browser.send(replaced(body, kIdMark, id))) return false;
      }
      return true;
    };
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < deadline;) {
      if ((reply = server.read_line(20ms))) break;
      if (const auto frame = browser.next(20ms)) {
        ASSERT_TRUE(handle(*frame));
      }
    }
    // The host's replies to what the extension sent (its "Invalid message"s) may come after
    // the server's line: all of them are in before the host answers a ping sent now.
    ASSERT_TRUE(browser.send(R"({"id":"sync","method":"ping","payload":{"protocolVersion":1}})"));
    for (;;) {
      const auto frame = browser.next(10s);
      ASSERT_TRUE(frame.has_value()) << "no answer to the ping";
      if (frame->starts_with(R"({"id":"sync",)")) break;
      ASSERT_TRUE(handle(*frame));
    }
    transcript.push_back({"mcp>agent", reply ? *reply + "\n" : "<no answer>"});
    settle("mcp", c.name, transcript);
  }
  server.close_input();
  EXPECT_EQ(server.wait(30s), 0) << server.error_text();
}

}  // namespace
}  // namespace quorvel::testing
