#include "status/status.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "host/host_log.h"
#include "ids/profile.h"
#include "json/json.h"
#include "platform/std_streams.h"
#include "text/lossy.h"
#include "text/quoted.h"
#include "tree/snapshot.h"
#include "version.h"
#include "wire/errors.h"

namespace quorvel::status {
namespace {

constexpr char kUnresolved[] = "<unresolved>";
// As many of the log's last problems as fit on a screen beside the rest.
constexpr std::size_t kShownProblems = 5;

constexpr char kConnectStep[] =
    "open the browser, open the Quorvel extension popup and connect the bridge. If that does "
    "not help, run `quorvel-companion doctor` to see whether the browser is registered, and "
    "check that QUORVEL_BROWSER_PROFILE is the same for the agent's MCP server as for the "
    "browser's host.";

void fail_at(ChainStatus& status, std::string problem, std::optional<std::string> message,
             std::string next_step) {
  status.problem = std::move(problem);
  status.message = std::move(message);
  status.next_step = std::move(next_step);
}

std::string milliseconds_text(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", ms);
  return text;
}

// What came back from the bridge call, judged link by link.
void judge_answer(ChainStatus& status, const Expected<Json>& outcome, double elapsed_ms) {
  if (!outcome) {
    const wire::CompanionError& error = outcome.error();
    const std::string message = wire::shown_message(error);
    using wire::BridgeFailure;
    if (error.bridge_failure == BridgeFailure::kNoAnswer) {
      status.extension_state = "no answer within the bridge's time limit";
      fail_at(status, "no-answer", message,
              "the host is running but nothing answered in time: reload the Quorvel extension "
              "(or restart the browser) and run this command again.");
      return;
    }
    if (error.bridge_failure == BridgeFailure::kNoHost) {
      // The host went away between the two connections.
      status.host_listening = false;
      status.endpoint_state = "no host is listening";
      status.extension_state.clear();
      fail_at(status, "no-host", message, kConnectStep);
      return;
    }
    status.round_trip_ms = elapsed_ms;
    if (error.bridge_failure == BridgeFailure::kNotConnected) {
      status.extension_state =
          "not connected — the host is running, but the extension has not "
          "completed its handshake";
      fail_at(status, "extension-not-connected", message,
              "open the Quorvel extension popup in the browser and connect the bridge.");
      return;
    }
    status.extension_state =
        "answered with an error — " + std::string(wire::code_text(error)) + ": " + message;
    fail_at(status, "extension-error", message,
            "the extension is reachable but reported an error: reload the Quorvel extension, "
            "and if the error stays, report it with this output.");
    return;
  }
  status.round_trip_ms = elapsed_ms;
  status.extension_connected = true;
  status.extension_state = "connected — answered in " + milliseconds_text(elapsed_ms) + " ms";
  // The same reading of the tree that the folder tools make.
  if (const auto snapshot = tree::build_folder_snapshot(*outcome)) {
    status.tree_revision = snapshot->tree_revision;
    status.folders = snapshot->folders.size();
    status.extension_state += " (tree revision " + std::to_string(*status.tree_revision) + ", " +
                              std::to_string(*status.folders) +
                              (*status.folders == 1 ? " folder)" : " folders)");
  } else {
    status.extension_state += " (its tree snapshot is malformed)";
  }
}

// The profiles, other than `profile`, whose bridge directory holds an endpoint that a host of
// this user serves.
std::vector<std::string> profiles_served(const std::string& home, const std::string& profile,
                                         const EndpointProbe& probe) {
  std::vector<std::string> served;
  const std::string root = platform::bridge_endpoint(home, "").directory;
  auto names = platform::list_directories(root);
  if (!names) return served;
  std::sort(names->begin(), names->end());
  for (const std::string& name : *names) {
    // Only names the profile rule can give; anything else is not a host's folder.
    if (name == profile || ids::bridge_profile_from(name) != name) continue;
    if (probe(platform::bridge_endpoint(home, name))) served.push_back(name);
  }
  return served;
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += "\"" + names[i] + "\"";
  }
  return text;
}

// No host serves this profile, but hosts serve others: the agent and the browser most likely
// disagree on QUORVEL_BROWSER_PROFILE.
std::string other_profiles_step(const std::string& profile,
                                const std::vector<std::string>& others) {
  std::string step = "no host serves the bridge profile \"" + profile + "\", but ";
  step += others.size() == 1 ? "a host serves " : "hosts serve ";
  step += quoted_list(others) + ". ";
  step += others.size() == 1 ? "To use it, set QUORVEL_BROWSER_PROFILE=" + others[0]
                             : "To use one of them, set QUORVEL_BROWSER_PROFILE to its name";
  step +=
      " for the agent's MCP server (the \"env\" of its entry in the agent's MCP configuration; "
      "unset, the profile is \"default\"), restart the agent, and run this command again with "
      "the same variable. Or open the Quorvel extension in the browser profile that should serve "
      "\"" +
      profile + "\".";
  return step;
}

template <typename T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A broken chain shows what the host logged about it.
void add_log_problems(ChainStatus& status, const platform::BridgeEndpoint& endpoint) {
  if (!status.problem) return;
  status.host_log = text::to_text_lossy(host::host_log_path(endpoint.directory));
  status.recent_problems = host::recent_host_problems(endpoint.directory, kShownProblems);
}

}  // namespace

EndpointProbe real_endpoint_probe() {
  return [](const platform::BridgeEndpoint& endpoint)
             -> std::expected<std::optional<std::uint32_t>, platform::OsError> {
    auto connection = platform::connect_bridge_endpoint(endpoint);
    if (!connection) return std::unexpected(connection.error());
    // The host sees a client that leaves at once, and forgets it.
    return (*connection)->peer_process_id();
  };
}

bool is_older_version(std::string_view host, std::string_view program) {
  const auto numbers = [](std::string_view text) -> std::optional<std::vector<std::uint64_t>> {
    std::vector<std::uint64_t> parts;
    for (;;) {
      const std::size_t dot = text.find('.');
      const std::string_view part = text.substr(0, dot);
      if (part.empty() || part.size() > 9 ||
          !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
      parts.push_back(std::stoull(std::string(part)));
      if (dot == std::string_view::npos) return parts;
      text.remove_prefix(dot + 1);
    }
  };
  const auto a = numbers(host);
  const auto b = numbers(program);
  return a && b && *a < *b;
}

Expected<ChainStatus> check_chain(const std::optional<std::string>& home,
                                  const std::string& profile, const EndpointProbe& probe,
                                  const bridge::BridgeClient& client,
                                  const PolicyStep& policy_step) {
  ChainStatus status;
  status.profile = profile;
  if (!home) {
    // The pipe's name does not need a home, but the bridge client does, as the socket does.
    status.endpoint = platform::host_system() == platform::HostSystem::kWindows
                          ? text::to_text_lossy(platform::bridge_endpoint("", profile).path)
                          : kUnresolved;
    status.endpoint_state = "no home directory (neither USERPROFILE nor HOME is set)";
    fail_at(status, "no-home", std::nullopt,
            "set HOME (on Windows USERPROFILE) in the environment of the agent's MCP server, as "
            "the browser's host has it, and run this command again.");
    return status;
  }
  const platform::BridgeEndpoint endpoint = platform::bridge_endpoint(*home, profile);
  status.endpoint = text::to_text_lossy(endpoint.path);
  const auto reached = probe(endpoint);
  if (!reached) {
    if (platform::is_other_users_endpoint(reached.error())) {
      status.endpoint_state = "held by another user's program";
      fail_at(status, "other-user", reached.error().message,
              "another user's program holds this endpoint, and nothing of yours can be served "
              "there: ask them to end it, or give this browser profile and your agent another "
              "QUORVEL_BROWSER_PROFILE.");
    } else {
      status.endpoint_state = "no host is listening";
      status.other_profiles = profiles_served(*home, profile, probe);
      std::string step = kConnectStep;
      if (!status.other_profiles.empty()) {
        step = other_profiles_step(profile, status.other_profiles);
      } else if (auto blocked = policy_step ? policy_step() : std::nullopt) {
        // Opening the browser would not help: it will not start the host.
        step = std::move(*blocked);
      }
      fail_at(status, "no-host", reached.error().message, std::move(step));
    }
    add_log_problems(status, endpoint);
    return status;
  }
  status.host_listening = true;
  status.endpoint_state = "a host is listening";
  if (*reached) status.host_version = host::started_host_version(endpoint.directory, **reached);

  const auto started = std::chrono::steady_clock::now();
  Expected<Json> outcome =
      bridge::ProfileBridge(client, profile).call(tree::kTreeSnapshotMethod, {});
  if (!outcome && outcome.error().bridge_failure == wire::BridgeFailure::kNoThread) {
    return pass_up(outcome);
  }
  // Microseconds are all a person or a script can use of it.
  const double elapsed_ms = std::round(std::chrono::duration<double, std::micro>(
                                           std::chrono::steady_clock::now() - started)
                                           .count()) /
                            1000.0;
  judge_answer(status, outcome, elapsed_ms);
  add_log_problems(status, endpoint);
  return status;
}

std::string status_text(const ChainStatus& status) {
  std::string text = "Bridge profile: " + status.profile + "\n";
  text += "Endpoint: " + status.endpoint + " — " + status.endpoint_state + "\n";
  // After an update the browser keeps the host it started before, until it starts it again.
  if (status.host_version && is_older_version(*status.host_version, kVersion)) {
    text += "Host: version " + *status.host_version + ", older than this program (" +
            std::string(kVersion) +
            "): the browser started it before the update. Restart the browser to start the new "
            "version.\n";
  }
  // The extension's error code and message are in it: shown, never acted on by the terminal.
  if (!status.extension_state.empty()) {
    text += "Extension: " + text::visible(status.extension_state) + "\n";
  }
  if (!status.other_profiles.empty()) {
    text += "Hosts serve other bridge profiles: " + quoted_list(status.other_profiles) + "\n";
  }
  if (!status.recent_problems.empty()) {
    text += "Recent problems in the host log (" + status.host_log + "):\n";
    for (const std::string& line : status.recent_problems) text += "  " + line + "\n";
  }
  if (status.next_step) text += "Next step: " + *status.next_step + "\n";
  return text;
}

std::string status_json(const ChainStatus& status) {
  Json object = Json::object();
  object["profile"] = status.profile;
  object["endpoint"] = status.endpoint;
  object["hostListening"] = status.host_listening;
  object["extensionConnected"] = status.extension_connected;
  object["roundTripMs"] = or_null(status.round_trip_ms);
  object["treeRevision"] = or_null(status.tree_revision);
  object["folders"] = or_null(status.folders);
  object["problem"] = or_null(status.problem);
  object["message"] = or_null(status.message);
  object["nextStep"] = or_null(status.next_step);
  object["recentProblems"] = status.recent_problems;
  object["otherProfiles"] = status.other_profiles;
  object["hostVersion"] = or_null(status.host_version);
  return json::write_pretty(object) + "\n";
}

int run_status(std::span<const std::string> args, const PolicyStep& policy_step) {
  bool as_json = false;
  for (const std::string& arg : args) {
    if (arg != "--json") {
      platform::write_error_line("unknown option " + text::quoted(arg));
      return 2;
    }
    as_json = true;
  }
  const auto status = check_chain(ids::home_directory(), ids::bridge_profile(),
                                  real_endpoint_probe(), bridge::BridgeClient(), policy_step);
  if (!status) {
    platform::write_error_line("quorvel-companion: " + wire::shown_message(status.error()));
    return 1;
  }
  (void)platform::write_out(as_json ? status_json(*status) : status_text(*status));
  return status->problem ? 1 : 0;
}

}  // namespace quorvel::status
