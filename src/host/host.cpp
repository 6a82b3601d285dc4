#include "host/host.h"

#include <memory>
#include <utility>

#include "host/handshake.h"
#include "host/router.h"
#include "platform/platform.h"
#include "std_streams.h"
#include "wire/frame_reader.h"
#include "wire/profile.h"

namespace quorvel::host {
namespace {

constexpr std::string_view kOriginPrefix = "chrome-extension://";
constexpr std::size_t kOriginLength = 52;

}  // namespace

bool is_extension_origin(std::string_view origin) {
  if (origin.size() != kOriginLength || !origin.starts_with(kOriginPrefix) ||
      !origin.ends_with('/')) {
    return false;
  }
  for (char c : origin.substr(kOriginPrefix.size(), 32)) {
    if (c < 'a' || c > 'p') return false;
  }
  return true;
}

int run_input_loop(HostContext& host, const wire::ByteReader& read) {
  for (;;) {
    wire::FrameRead frame = wire::read_frame(read);
    if (frame.kind == wire::FrameRead::Kind::kEnd) return 0;
    if (frame.kind == wire::FrameRead::Kind::kTooLarge) return 3;
    // The reader refuses text that is not UTF-8, as it refuses any other malformed message.
    auto message = json::parse(frame.body);
    if (!message) {
      send_invalid_message(host);
      continue;
    }
    handle_extension_message(host, std::move(*message));
  }
}

int run_host(std::string_view origin) {
  if (!is_extension_origin(origin)) {
    write_error_line("Quorvel: invalid extension origin.");
    return 2;
  }
  const std::string profile = wire::bridge_profile();
  const std::optional<std::string> home = wire::home_directory();
  if (!home) {
    write_error_line("Quorvel: no home directory for the browser bridge.");
    return 2;
  }
  const platform::BridgeEndpoint endpoint = platform::bridge_endpoint(*home, profile);
  if (auto made = platform::create_private_directories(endpoint.directory); !made) {
    write_error_line("Quorvel: cannot create the browser bridge directory: " +
                     platform::describe(made.error()));
    return 2;
  }
  auto listener = platform::open_bridge_endpoint(endpoint);
  if (!listener) {
    write_error_line("Quorvel: cannot open the browser bridge socket.");
    return 4;
  }

  auto context = std::make_shared<HostContext>(
      [](std::string_view bytes) {
        return platform::write_all(platform::StdStream::kOutput, bytes).has_value();
      },
      std::string(origin));
  auto accepting = platform::start_thread(
      [context, owned = std::shared_ptr<platform::Listener>(std::move(*listener))] {
        run_accept_loop(context, *owned);
      });
  if (!accepting) {
    write_error_line("Quorvel: cannot start the bridge thread: " + accepting.error().message);
    return 1;
  }
  return run_input_loop(*context, wire::stdin_reader());
}

}  // namespace quorvel::host
