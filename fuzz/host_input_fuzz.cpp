// The host's Native Messaging input: the frame reader, the loop and the message handler
// (handshake and responses) on whatever the extension's side of standard input may carry.
// The loop must stop exactly where the framing says, answer each message at most once with a
// well-formed frame, and hand each response only to the request that waits under its ID.
//
// Input: a read size selector, then the bytes of standard input.
#include <cstdint>
#include <memory>
#include <string>

#include "fakes/scripted_stream.h"
#include "host/extension_messages.h"
#include "host/host.h"
#include "host/state.h"
#include "support/check.h"
#include "support/input.h"
#include "wire/frame_codec.h"

namespace {

using quorvel::Json;
using namespace std::chrono_literals;

constexpr char kOrigin[] = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";
constexpr char kWaiting[] = "0123456789ABCDEF";
constexpr char kWaitingUuid[] = "01234567-89ab-cdef-0123-456789ABCDEF";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  using namespace quorvel::host;
  if (size == 0) return 0;
  const std::size_t chunk = fuzz::chunk_size(data[0]);
  const std::string_view input = fuzz::as_text(data + 1, size - 1);

  // Where the loop has to stop, and how many messages it reads before.
  int expected_status = 0;
  std::size_t messages = 0;
  for (std::size_t at = 0;;) {
    if (input.size() - at < wire::kFrameLengthBytes) break;
    const std::uint32_t length = wire::decode_frame_length(input.substr(at));
    if (length > wire::kMaxFrameBytes) {
      expected_status = 3;
      break;
    }
    if (input.size() - at - wire::kFrameLengthBytes < length) break;
    at += wire::kFrameLengthBytes + length;
    ++messages;
  }

  std::string written;
  HostContext host(
      [&](std::string_view bytes) {
        written += bytes;
        return true;
      },
      kOrigin, 0ms);
  // Requests that connection threads left waiting for their answers.
  auto first = std::make_shared<platform::OneShot<RelayedAnswer>>();
  auto second = std::make_shared<platform::OneShot<RelayedAnswer>>();
  host.state.pending.emplace(kWaiting, PendingRequest{first, 1});
  host.state.pending.emplace(kWaitingUuid, PendingRequest{second, 2});

  testing::ScriptedStream stdin_stream(input, chunk);
  FUZZ_CHECK(run_input_loop(host, stdin_stream.reader()) == expected_status);

  // Every reply is one whole frame of a JSON object with an "id".
  std::size_t replies = 0;
  bool handshake_succeeded = false;
  for (std::size_t at = 0; at < written.size(); ++replies) {
    FUZZ_CHECK(written.size() - at >= wire::kFrameLengthBytes);
    const std::uint32_t length = wire::decode_frame_length(std::string_view(written).substr(at));
    FUZZ_CHECK(length <= wire::kMaxFrameBytes &&
               written.size() - at - wire::kFrameLengthBytes >= length);
    const auto reply =
        json::parse(std::string_view(written).substr(at + wire::kFrameLengthBytes, length));
    FUZZ_CHECK(reply && reply->is_object() && reply->contains("id"));
    FUZZ_CHECK(reply->contains("result") != reply->contains("error"));
    if (reply->contains("result")) {
      handshake_succeeded = true;
      FUZZ_CHECK((*reply)["result"]["extensionOrigin"] == kOrigin);
      FUZZ_CHECK((*reply)["result"]["negotiatedProtocolVersion"] == 1);
    }
    at += wire::kFrameLengthBytes + length;
  }
  FUZZ_CHECK(replies <= messages);
  FUZZ_CHECK(host.state.extension_ready == handshake_succeeded);

  // A waiting request is completed by its own answer only, and then leaves the table.
  for (const auto& [id, channel] : {std::pair{kWaiting, first}, std::pair{kWaitingUuid, second}}) {
    const auto answer = channel->wait_for(0ms);
    FUZZ_CHECK(host.state.pending.contains(id) == !answer.has_value());
    if (answer) {
      FUZZ_CHECK(answer->line.ends_with('\n'));
      const auto line =
          json::parse(std::string_view(answer->line).substr(0, answer->line.size() - 1));
      FUZZ_CHECK(line && line->is_object() && (*line)["id"] == id);
      for (const auto& [key, value] : line->items()) {
        FUZZ_CHECK(key == "id" || key == "result" || key == "error");
      }
    }
  }
  return 0;
}
