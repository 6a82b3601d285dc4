#include "host/extension_messages.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "host/host_log.h"
#include "host/router.h"
#include "json/json.h"
#include "version.h"
#include "wire/envelopes.h"
#include "wire/errors.h"
#include "wire/relay.h"

namespace quorvel::host {
namespace {

constexpr char kUpdateMessage[] = "Update the Quorvel browser component shown in popup settings.";

// A version counts only as a JSON integer of zero or more.
std::optional<std::uint64_t> protocol_version(const Json& payload, const char* name) {
  const auto it = payload.find(name);
  if (it == payload.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return std::nullopt;
}

void send_mismatch(HostContext& host, const Json& id, wire::ErrorCode code, std::string_view why) {
  host.log.problem("handshake", "refused with " + std::string(wire::error_code_name(code)) + ": " +
                                    std::string(why));
  host.writer.send(wire::error_response(id, code, kUpdateMessage));
}

std::string range_text(std::uint64_t low, std::uint64_t high) {
  return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
}

// {"id": null, "error": "Invalid message"}; `why` goes to the host log.
void send_invalid_message(HostContext& host, std::string_view why) {
  host.log.problem("frame", "a malformed message from the extension (" + std::string(why) +
                                "), answered \"Invalid message\"");
  Json reply = Json::object();
  reply["id"] = nullptr;
  reply["error"] = "Invalid message";
  host.writer.send(reply);
}

void handshake(HostContext& host, const Json& id, const Json& message) {
  const auto payload_member = message.find("payload");
  if (payload_member == message.end() || !payload_member->is_object()) {
    send_invalid_message(host, "a ping without a payload object");
    return;
  }
  const Json& payload = *payload_member;

  std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
  const auto min = protocol_version(payload, "minSupportedProtocolVersion");
  const auto max = protocol_version(payload, "maxSupportedProtocolVersion");
  if (min && max && *max >= *min) {
    range.emplace(*min, *max);
  } else if (const auto single = protocol_version(payload, "protocolVersion")) {
    range.emplace(*single, *single);
  }
  if (!range) {
    send_mismatch(host, id, wire::ErrorCode::kBridgeProtocolMismatch,
                  "the ping names no protocol version this host can read");
    return;
  }

  // The negotiation looks at the low 32 bits of each version.
  const auto ext_min = static_cast<std::uint32_t>(range->first);
  const auto ext_max = static_cast<std::uint32_t>(range->second);
  const std::uint32_t low = std::max(ext_min, kBridgeProtocolMin);
  const std::uint32_t high = std::min(ext_max, kBridgeProtocolMax);
  if (high < low) {
    send_mismatch(host, id,
                  ext_max < kBridgeProtocolMin ? wire::ErrorCode::kUpdateExtension
                                               : wire::ErrorCode::kUpdateCompanion,
                  "the extension speaks protocol " + range_text(ext_min, ext_max) + ", this host " +
                      range_text(kBridgeProtocolMin, kBridgeProtocolMax));
    return;
  }

  {
    std::lock_guard lock(host.state.mutex);
    host.state.extension_ready = true;
  }
  Json result = Json::object();
  result["companionVersion"] = kVersion;
  result["protocolVersion"] = high;
  result["negotiatedProtocolVersion"] = high;
  result["minSupportedProtocolVersion"] = kBridgeProtocolMin;
  result["maxSupportedProtocolVersion"] = kBridgeProtocolMax;
  if (const auto version = payload.find("extensionVersion");
      version != payload.end() && version->is_string()) {
    result["extensionVersion"] = *version;
  }
  result["extensionOrigin"] = host.origin;
  std::string extension_version = "?";
  if (const auto version = payload.find("extensionVersion");
      version != payload.end() && version->is_string()) {
    extension_version = log_word(version->get_ref<const std::string&>(), 32);
  }
  host.log.info("handshake", "connected, protocol " + std::to_string(high) + ", extension " +
                                 extension_version + " (it speaks protocol " +
                                 range_text(ext_min, ext_max) + ")");
  Json reply = Json::object();
  reply["id"] = id;
  reply["result"] = std::move(result);
  host.writer.send(reply);
}

// `text` holds a ping: an object with a string "id".
void handshake(HostContext& host, std::string_view text) {
  const auto message = json::parse(text);
  if (!message) {
    send_invalid_message(host, "a ping that is not JSON");
    return;
  }
  handshake(host, (*message)["id"], *message);
}

}  // namespace

void handle_extension_message(HostContext& host, std::string_view body) {
  wire::AnswerSpans answer;
  std::string rewritten;
  switch (wire::scan_answer(body, answer, rewritten)) {
    case wire::AnswerKind::kNotJson:
      send_invalid_message(
          host, "a frame of " + std::to_string(body.size()) + " bytes that is not JSON in UTF-8");
      return;
    case wire::AnswerKind::kNotObject:
      send_invalid_message(host, "not a JSON object");
      return;
    case wire::AnswerKind::kNoId:
      send_invalid_message(host, "no text \"id\"");
      return;
    case wire::AnswerKind::kHandshake:
      handshake(host, rewritten.empty() ? body : std::string_view(rewritten));
      return;
    case wire::AnswerKind::kBadId:
      send_invalid_message(host, "an answer whose \"id\" is no bridge request ID");
      return;
    case wire::AnswerKind::kAnswer:
      dispatch_response(host, answer);
      return;
  }
}

}  // namespace quorvel::host
