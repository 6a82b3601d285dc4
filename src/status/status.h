// `status`: a live check of the chain a tool call travels, for the environment's bridge
// profile: is a host listening on the endpoint (and is it ours), has the extension completed
// its handshake, does it answer. It stops at the first broken link and says what to do.
//
// It never starts a host and writes no file; it makes one connection to see the endpoint and
// one bridge call (getTreeSnapshot, which only reads), bounded like every tool call. When a
// link is broken it reads the host's log for the profile, and when no host is listening it
// looks for the hosts of other profiles, so that a mismatched QUORVEL_BROWSER_PROFILE is named.
// Single-threaded, apart from the bridge client's own worker.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/client.h"
#include "platform/platform.h"
#include "wire/errors.h"

namespace quorvel::status {

struct ChainStatus {
  std::string profile;
  std::string endpoint;        // "<unresolved>" when no home gives the endpoint a place
  std::string endpoint_state;  // the words after the endpoint on its line
  bool host_listening = false;
  // The version of the host that serves the profile, as its start line in the host log gives
  // it; nullopt when the system does not name the host's process or the log does not hold it.
  std::optional<std::string> host_version;
  bool extension_connected = false;
  std::string extension_state;  // empty when the extension's link was not reached
  std::optional<double> round_trip_ms;
  std::optional<std::uint64_t> tree_revision;
  std::optional<std::uint64_t> folders;
  // Null when the chain is whole; otherwise one of "no-host", "other-user",
  // "extension-not-connected", "extension-error", "no-answer", "no-home".
  std::optional<std::string> problem;
  std::optional<std::string> message;  // the extension's or the system's
  std::optional<std::string> next_step;
  // When the chain is broken: the host log's last problem lines for this profile, oldest first.
  std::vector<std::string> recent_problems;
  std::string host_log;  // where they come from; empty without a home
  // When no host serves this profile: the other profiles a host of this user serves.
  std::vector<std::string> other_profiles;
};

// Connects to the endpoint and leaves at once: whether a host of ours is there, and its process
// ID where the system tells it.
using EndpointProbe = std::function<std::expected<std::optional<std::uint32_t>, platform::OsError>(
    const platform::BridgeEndpoint&)>;

[[nodiscard]] EndpointProbe real_endpoint_probe();

// Why no browser will start the host, when a browser policy is the reason: the next step to
// give instead of opening the browser. nullopt when no policy stands in the way.
using PolicyStep = std::function<std::optional<std::string>()>;

// Checks the chain for `profile`, with `home` as the bridge client finds it. Fails only when
// the bridge call could not be made at all (no thread for it); the command then ends.
[[nodiscard]] Expected<ChainStatus> check_chain(const std::optional<std::string>& home,
                                                const std::string& profile,
                                                const EndpointProbe& probe,
                                                const bridge::BridgeClient& client,
                                                const PolicyStep& policy_step = {});

// Whether the dotted version `host` is older than `program`: each number compared in turn.
// False when either is not one.
[[nodiscard]] bool is_older_version(std::string_view host, std::string_view program);

// One line per link checked, and "Next step: …" at a broken one.
[[nodiscard]] std::string status_text(const ChainStatus& status);
// The pretty JSON object, with its line feed.
[[nodiscard]] std::string status_json(const ChainStatus& status);

// The command: [--json]. 0 when the extension answered, 1 otherwise, 2 for a usage error.
[[nodiscard]] int run_status(std::span<const std::string> args, const PolicyStep& policy_step = {});

}  // namespace quorvel::status
