#include "wire/envelopes.h"

namespace quorvel::wire {
namespace {

bool is_alphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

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

const std::string* bridge_request_id(const Json& request) {
  if (!request.is_object()) return nullptr;
  const auto id = request.find("id");
  const auto method = request.find("method");
  if (id == request.end() || !id->is_string() || method == request.end() || !method->is_string()) {
    return nullptr;
  }
  const std::string* text = id->get_ptr<const std::string*>();
  return is_bridge_request_id(*text) ? text : nullptr;
}

Json extension_request(const std::string& id, const Json& request) {
  Json message = Json::object();
  message["id"] = id;
  message["kind"] = "mcp-request";
  message["method"] = request["method"];
  const auto args = request.find("args");
  message["args"] = args == request.end() ? Json(nullptr) : *args;
  return message;
}

Json error_response(const Json& id, ErrorCode code, std::string_view message) {
  Json error = Json::object();
  error["code"] = error_code_name(code);
  error["message"] = message;
  Json response = Json::object();
  response["id"] = id;
  response["error"] = std::move(error);
  return response;
}

Json relayed_response(const std::string& id, Json answer) {
  Json response = Json::object();
  response["id"] = id;
  if (const auto result = answer.find("result"); result != answer.end()) {
    response["result"] = std::move(*result);
  }
  if (const auto error = answer.find("error"); error != answer.end()) {
    response["error"] = std::move(*error);
  }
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
