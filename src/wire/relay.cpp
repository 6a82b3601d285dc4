#include "wire/relay.h"

#include <array>
#include <optional>

#include "json/compact_scan.h"
#include "wire/envelopes.h"

namespace quorvel::wire {
namespace {

// The last member of each name the host looks at (a repeated name keeps its last value).
// nullopt when a top-level name has an escape: only the parsed value can say which it is.
template <std::size_t N>
std::optional<std::array<const json::ScannedMember*, N>> last_members(
    const json::CompactScan& scan, const std::array<std::string_view, N>& names) {
  std::array<const json::ScannedMember*, N> found{};
  for (const json::ScannedMember& member : scan.members) {
    if (member.name_escaped) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
      if (member.name == names[i]) found[i] = &member;
    }
  }
  return found;
}

// The characters of a string value written without escapes ("\"abc\"" gives "abc").
std::optional<std::string_view> plain_string(const json::ScannedMember* member) {
  if (member == nullptr) return std::nullopt;
  const std::string_view value = member->value;
  if (value.size() < 2 || value.front() != '"') return std::nullopt;
  const std::string_view inner = value.substr(1, value.size() - 2);
  if (inner.find('\\') != std::string_view::npos) return std::nullopt;
  return inner;
}

bool is_compact(const json::ScannedMember* member) {
  return member == nullptr || member->value_compact;
}

std::string_view text_of(const json::ScannedMember* member) {
  return member == nullptr ? std::string_view() : member->value;
}

}  // namespace

RelayScan scan_answer(std::string_view body, AnswerSpans& spans) {
  const json::CompactScan scan = json::scan_compact(body);
  if (!scan.valid) return RelayScan::kNotJson;
  if (!scan.object) return RelayScan::kParse;
  const auto members = last_members<4>(scan, {"id", "method", "result", "error"});
  if (!members) return RelayScan::kParse;
  const auto [id, method, result, error] = *members;
  const auto id_text = plain_string(id);
  if (!id_text || !is_bridge_request_id(*id_text)) return RelayScan::kParse;
  // A "method" that is a string may be the handshake's "ping", escaped or not.
  if (method != nullptr && method->value.front() == '"') {
    const auto name = plain_string(method);
    if (!name || *name == "ping") return RelayScan::kParse;
  }
  if (!is_compact(result) || !is_compact(error)) return RelayScan::kParse;
  spans = {*id_text, text_of(result), text_of(error)};
  return RelayScan::kBytes;
}

std::string relayed_line(const AnswerSpans& spans) {
  std::string line;
  line.reserve(spans.id.size() + spans.result.size() + spans.error.size() + 32);
  line += "{\"id\":\"";
  line += spans.id;
  line += '"';
  if (!spans.result.empty()) {
    line += ",\"result\":";
    line += spans.result;
  }
  if (!spans.error.empty()) {
    line += ",\"error\":";
    line += spans.error;
  }
  line += "}\n";
  return line;
}

RelayScan scan_request(std::string_view line, RequestSpans& spans) {
  const json::CompactScan scan = json::scan_compact(line);
  if (!scan.valid) return RelayScan::kNotJson;
  if (!scan.object) return RelayScan::kParse;
  const auto members = last_members<3>(scan, {"id", "method", "args"});
  if (!members) return RelayScan::kParse;
  const auto [id, method, args] = *members;
  const auto id_text = plain_string(id);
  if (!id_text || !is_bridge_request_id(*id_text)) return RelayScan::kParse;
  if (method == nullptr || method->value.front() != '"' || !method->value_compact) {
    return RelayScan::kParse;
  }
  if (!is_compact(args)) return RelayScan::kParse;
  spans = {*id_text, method->value, text_of(args)};
  return RelayScan::kBytes;
}

std::string extension_request_text(const RequestSpans& spans) {
  std::string text;
  text.reserve(spans.id.size() + spans.method.size() + spans.args.size() + 48);
  text += "{\"id\":\"";
  text += spans.id;
  text += "\",\"kind\":\"mcp-request\",\"method\":";
  text += spans.method;
  text += ",\"args\":";
  text += spans.args.empty() ? std::string_view("null") : spans.args;
  text += '}';
  return text;
}

}  // namespace quorvel::wire
