#include "wire/relay.h"

#include <array>
#include <optional>

#include "json/compact_scan.h"
#include "json/json.h"
#include "wire/envelopes.h"

namespace quorvel::wire {
namespace {

// The last member of each name the host looks at (a repeated name keeps its last value).
// nullopt when a top-level name has an escape in text that is not the writer's: only its rewrite
// can say which name it is. In the writer's form an escaped name holds a character none of these
// names has, so it is passed over.
template <std::size_t N>
std::optional<std::array<const json::ScannedMember*, N>> last_members(
    const json::CompactScan& scan, const std::array<std::string_view, N>& names) {
  std::array<const json::ScannedMember*, N> found{};
  for (const json::ScannedMember& member : scan.members) {
    if (member.name_escaped) {
      if (!scan.compact) return std::nullopt;
      continue;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (member.name == names[i]) found[i] = &member;
    }
  }
  return found;
}

bool is_string(const json::ScannedMember* member) {
  return member != nullptr && member->value.front() == '"';
}

// Between the quotes of a string value, escapes left as written. Of a value in the writer's
// form, an escape means a character outside the request ID rule and other than in "ping".
std::string_view inner(const json::ScannedMember* member) {
  return member->value.substr(1, member->value.size() - 2);
}

bool is_compact(const json::ScannedMember* member) {
  return member == nullptr || member->value_compact;
}

std::string_view text_of(const json::ScannedMember* member) {
  return member == nullptr ? std::string_view() : member->value;
}

// Valid JSON parsed once and written compactly; empty for text the parser refuses.
std::string writer_form(std::string_view text) {
  const auto value = json::parse(text);
  return value ? json::write_compact(*value) : std::string();
}

// What the text is; nullopt when it has to be rewritten before that can be told.
std::optional<AnswerKind> look_at_answer(std::string_view body, AnswerSpans& spans) {
  const json::CompactScan scan = json::scan_compact(body);
  if (!scan.valid) return AnswerKind::kNotJson;
  if (!scan.object) return AnswerKind::kNotObject;
  const auto members = last_members<4>(scan, {"id", "method", "result", "error"});
  if (!members) return std::nullopt;
  const auto [id, method, result, error] = *members;
  if (!is_string(id)) return AnswerKind::kNoId;
  if (is_string(method)) {
    if (!method->value_compact) return std::nullopt;
    if (inner(method) == "ping") return AnswerKind::kHandshake;
  }
  if (!id->value_compact) return std::nullopt;
  if (!is_bridge_request_id(inner(id))) return AnswerKind::kBadId;
  if (!is_compact(result) || !is_compact(error)) return std::nullopt;
  spans = {inner(id), text_of(result), text_of(error)};
  return AnswerKind::kAnswer;
}

std::optional<RequestKind> look_at_request(std::string_view line, RequestSpans& spans) {
  const json::CompactScan scan = json::scan_compact(line);
  if (!scan.valid) return RequestKind::kNotJson;
  if (!scan.object) return RequestKind::kMalformed;
  const auto members = last_members<3>(scan, {"id", "method", "args"});
  if (!members) return std::nullopt;
  const auto [id, method, args] = *members;
  if (!is_string(id) || !is_string(method)) return RequestKind::kMalformed;
  if (!id->value_compact) return std::nullopt;
  if (!is_bridge_request_id(inner(id))) return RequestKind::kMalformed;
  if (!method->value_compact || !is_compact(args)) return std::nullopt;
  spans = {inner(id), method->value, text_of(args)};
  return RequestKind::kRequest;
}

// One look, and one more at the rewrite when the first cannot tell. The writer's form is
// compact throughout, so the second look always tells.
template <typename Kind, typename Spans, typename Look>
Kind scan(std::string_view text, Spans& spans, std::string& rewritten, Look look) {
  rewritten.clear();
  if (const auto kind = look(text, spans)) return *kind;
  rewritten = writer_form(text);
  return look(rewritten, spans).value_or(Kind::kNotJson);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

AnswerKind scan_answer(std::string_view body, AnswerSpans& spans, std::string& rewritten) {
  return scan<AnswerKind>(body, spans, rewritten, look_at_answer);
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

RequestKind scan_request(std::string_view line, RequestSpans& spans, std::string& rewritten) {
  return scan<RequestKind>(line, spans, rewritten, look_at_request);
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

std::string string_text(std::string_view compact) {
  if (compact.size() < 2) return {};
  const std::string_view quoted = compact.substr(1, compact.size() - 2);
  std::string text;
  text.reserve(quoted.size());
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] != '\\' || i + 1 == quoted.size()) {
      text += quoted[i];
      continue;
    }
    switch (const char escape = quoted[++i]) {
      case 'b':
        text += '\b';
        break;
      case 'f':
        text += '\f';
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      case 'u':
        // The writer's \u00xx: a control character, one byte.
        if (i + 4 < quoted.size()) {
          text += static_cast<char>(hex_value(quoted[i + 3]) * 16 + hex_value(quoted[i + 4]));
          i += 4;
        }
        break;
      default:
        text += escape;  // \" and \\.
    }
  }
  return text;
}

}  // namespace quorvel::wire
