#include "host/host.h"

#include <memory>
#include <optional>

#include "host/extension_messages.h"
#include "host/host_log.h"
#include "host/router.h"
#include "ids/extension_id.h"
#include "ids/profile.h"
#include "platform/platform.h"
#include "platform/std_streams.h"
#include "text/lossy.h"
#include "version.h"
#include "wire/frame_reader.h"

namespace quorvel::host {
namespace {

// How long a host that is ending waits for its last log lines to reach the file.
constexpr std::chrono::milliseconds kLogFlushWait = std::chrono::seconds(1);

}  // namespace

int run_input_loop(HostContext& host, const wire::ByteReader& read) {
  for (;;) {
    wire::FrameRead frame = wire::read_frame(read);
    if (frame.kind == wire::FrameRead::Kind::kEnd) {
      host.log.info("end", "the browser closed the channel; exit 0");
      return 0;
    }
    if (frame.kind == wire::FrameRead::Kind::kTooLarge) {
      host.log.problem("end", "the extension sent a frame longer than " +
                                  std::to_string(wire::kMaxFrameBytes) + " bytes; exit " +
                                  std::to_string(kExitFrameTooLarge));
      return kExitFrameTooLarge;
    }
    handle_extension_message(host, frame.body);
  }
}

int run_host(std::string_view origin) {
  if (!ids::extension_id_of_origin(origin)) {
    platform::write_error_line("Quorvel: invalid extension origin.");
    return kExitCannotStart;
  }
  const std::string profile = ids::bridge_profile();
  const std::optional<std::string> home = ids::home_directory();
  if (!home) {
    platform::write_error_line("Quorvel: no home directory for the browser bridge.");
    return kExitCannotStart;
  }
  const platform::BridgeEndpoint endpoint = platform::bridge_endpoint(*home, profile);
  // The bridge folder and the profile's folder below it are the host's own: never a link.
  if (auto made = platform::create_private_directories(endpoint.directory, 2); !made) {
    platform::write_error_line("Quorvel: cannot create the browser bridge directory: " +
                               platform::describe(made.error()));
    return kExitCannotStart;
  }
  auto context = std::make_shared<HostContext>(
      [](std::string_view bytes) {
        return platform::write_all(platform::StdStream::kOutput, bytes).has_value();
      },
      std::string(origin), kAnswerWait, endpoint.directory);
  HostLog& log = context->log;
  log.info(kStartEvent, host_start_text(kVersion, platform::process_id(), profile, origin));

  auto listener = platform::open_bridge_endpoint(endpoint);
  if (!listener) {
    const std::string where = text::to_text_lossy(endpoint.path);
    log.problem("endpoint",
                platform::is_endpoint_in_use(listener.error())
                    ? "cannot open " + where +
                          ": another host already serves this bridge profile (a second browser "
                          "profile, or a second browser, started this one) (" +
                          platform::describe(listener.error()) + "); exit " +
                          std::to_string(kExitEndpointUnavailable)
                    : "cannot open " + where + ": " + platform::describe(listener.error()) +
                          "; exit " + std::to_string(kExitEndpointUnavailable));
    log.flush(kLogFlushWait);
    platform::write_error_line("Quorvel: cannot open the browser bridge socket.");
    return kExitEndpointUnavailable;
  }

  auto accepting = platform::start_thread(
      [context, owned = std::shared_ptr<platform::Listener>(std::move(*listener))] {
        run_accept_loop(context, *owned);
      });
  if (!accepting) {
    log.problem("end", "cannot start the bridge thread: " + platform::describe(accepting.error()) +
                           "; exit 1");
    log.flush(kLogFlushWait);
    platform::write_error_line("Quorvel: cannot start the bridge thread: " +
                               accepting.error().message);
    return 1;
  }
  const int status = run_input_loop(*context, wire::stdin_reader());
  log.flush(kLogFlushWait);
  return status;
}

}  // namespace quorvel::host
