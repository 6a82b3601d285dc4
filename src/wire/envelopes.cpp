#include "wire/envelopes.h"

namespace quorvel::wire {
namespace {

bool is_alphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr std::size_t kNone = std::string_view::npos;

std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() &&
         (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r')) {
    ++pos;
  }
  return pos;
}

// Past the closing quote of the string whose opening quote is at `pos`; kNone when `text`
// ends first.
std::size_t string_end(std::string_view text, std::size_t pos) {
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return kNone;
}

// Past the value that starts at `pos` (not checked, only delimited); kNone when `text` ends
// first.
std::size_t value_end(std::string_view text, std::size_t pos) {
  if (text[pos] == '"') return string_end(text, pos);
  if (text[pos] != '[' && text[pos] != '{') {
    for (std::size_t i = pos; i < text.size(); ++i) {
      const char c = text[i];
      if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        return i;
      }
    }
    return kNone;
  }
  std::size_t depth = 0;
  for (std::size_t i = pos; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      i = string_end(text, i);
      if (i == kNone) return kNone;
      --i;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      return i + 1;
    }
  }
  return kNone;
}

}  // namespace

RequestHead scan_request_head(std::string_view head) {
  RequestHead found;
  std::size_t pos = skip_space(head, 0);
  if (pos == head.size()) return found;
  if (head[pos] != '{') {
    found.malformed = true;
    return found;
  }
  for (pos = skip_space(head, pos + 1); pos < head.size() && head[pos] == '"';) {
    const std::size_t name_end = string_end(head, pos);
    if (name_end == kNone) break;
    const auto name = json::parse(head.substr(pos, name_end - pos));
    pos = skip_space(head, name_end);
    if (pos == head.size()) break;
    if (!name || !name->is_string() || head[pos] != ':') {
      found.malformed = true;
      break;
    }
    pos = skip_space(head, pos + 1);
    if (pos == head.size()) break;
    const std::size_t end = value_end(head, pos);
    if (end == kNone) break;
    const std::string& key = name->get_ref<const std::string&>();
    if (key == "id" || key == "method") {
      auto value = json::parse(head.substr(pos, end - pos));
      if (!value || !value->is_string()) {
        found.malformed = true;
        break;
      }
      (key == "id" ? found.id : found.method) = std::move(value->get_ref<std::string&>());
    }
    pos = skip_space(head, end);
    if (pos == head.size() || head[pos] != ',') break;
    pos = skip_space(head, pos + 1);
  }
  return found;
}

bool is_bridge_request_id(std::string_view id) {
  if (id.size() == 16) {
    for (char c : id) {
      if (!is_alphanumeric(c)) return false;
    }
    return true;
  }
  if (id.size() == 36) {
    for (std::size_t i = 0; i < id.size(); ++i) {
      const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash_place ? id[i] != '-' : !is_hex(id[i])) return false;
    }
    return true;
  }
  return false;
}

Json bridge_request(const std::string& id, std::string_view method, const Json& args) {
  Json request = Json::object();
  request["id"] = id;
  request["method"] = method;
  request["args"] = args;
  return request;
}

Json error_object(ErrorCode code, std::string_view message) {
  Json error = Json::object();
  error["code"] = error_code_name(code);
  error["message"] = message;
  return error;
}

Json error_response(const Json& id, ErrorCode code, std::string_view message) {
  Json response = Json::object();
  response["id"] = id;
  response["error"] = error_object(code, message);
  return response;
}

ResponseRead read_bridge_response(Json response, const std::string& request_id) {
  using Kind = ResponseRead::Kind;
  if (!response.is_object()) return {Kind::kMalformed, nullptr, {}, {}};
  const auto id = response.find("id");
  if (id == response.end() || !id->is_string() || *id != request_id) {
    return {Kind::kMalformed, nullptr, {}, {}};
  }
  if (const auto error = response.find("error"); error != response.end()) {
    if (!error->is_object()) return {Kind::kMalformedError, nullptr, {}, {}};
    const auto code = error->find("code");
    const auto message = error->find("message");
    if (code == error->end() || !code->is_string() || message == error->end() ||
        !message->is_string()) {
      return {Kind::kMalformedError, nullptr, {}, {}};
    }
    return {Kind::kError, nullptr, code->get<std::string>(), message->get<std::string>()};
  }
  if (const auto result = response.find("result"); result != response.end()) {
    return {Kind::kResult, std::move(*result), {}, {}};
  }
  return {Kind::kMalformed, nullptr, {}, {}};
}

}  // namespace quorvel::wire
