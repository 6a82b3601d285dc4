#include "doctor/report.h"

#include "install/paths.h"
#include "json/json.h"
#include "platform/platform.h"
#include "text/lossy.h"
#include "text/utf8.h"

namespace quorvel::doctor {
namespace {

// What the manifest says, when it can be read as JSON at all. True when it is an object that
// names this host.
template <typename Status>
bool apply_manifest(Status& status, const std::string& path) {
  const auto bytes = platform::read_file(path);
  if (!bytes || !text::is_valid_utf8(*bytes)) return false;
  const auto document = json::parse(*bytes);
  if (!document || !document->is_object()) return false;

  const auto name = document->find("name");
  const bool names_host = name != document->end() && name->is_string() &&
                          name->get_ref<const std::string&>() == install::kHostName;
  if (!names_host) status.registered = false;
  if (const auto origins = document->find("allowed_origins");
      origins != document->end() && origins->is_array()) {
    for (const Json& origin : *origins) {
      if (origin.is_string()) status.origins.push_back(origin.get<std::string>());
    }
  }
  if (const auto launcher = document->find("path");
      launcher != document->end() && launcher->is_string()) {
    status.launcher_present = platform::path_exists(launcher->get<std::string>());
  }
  return names_host;
}

std::string joined(const std::vector<std::string>& labels) {
  std::string text;
  for (const std::string& label : labels) text += (text.empty() ? "" : ", ") + label;
  return text;
}

std::string state_word(const BrowserStatus& status) {
  using install::HostAccess;
  std::string word;
  bool registered = status.registered;
  if (status.uses_machine) {
    registered = status.machine && status.machine->registered;
    if (registered) {
      word = status.machine->launcher_present ? "registered for every user"
                                              : "registered for every user, launcher missing";
    }
  } else if (registered) {
    word = status.launcher_present ? "registered" : "registered, launcher missing";
  }
  if (!registered) return "not registered";
  if (status.policy.access == HostAccess::kRefused) return word + ", refused by policy";
  return word;
}

// The user's registration is there but the browser will not read it.
bool user_registration_ignored(const BrowserStatus& status) {
  return status.policy.access == install::HostAccess::kMachineOnly && status.registered &&
         !status.uses_machine;
}

// A restrictive policy of a browser that is here or registered; others' are no concern.
bool policy_matters(const BrowserStatus& status) {
  if (status.policy.access == install::HostAccess::kAnyRegistration) return false;
  return status.installed || status.registered || (status.machine && status.machine->registered);
}

// A policy that matters and that the registrations do not get around.
bool worth_a_policy_note(const BrowserStatus& status) {
  const bool machine_serves = status.machine && status.machine->registered;
  if (status.policy.access == install::HostAccess::kMachineOnly && machine_serves) return false;
  return policy_matters(status);
}

}  // namespace

std::optional<std::string> policy_step_of(const BrowserStatus& status) {
  if (!worth_a_policy_note(status)) return std::nullopt;
  return install::policy_effect(status.policy, status.id) + ". " +
         install::policy_remedy(status.policy) + ".";
}

bool is_usable(const BrowserStatus& status) {
  if (status.policy.access == install::HostAccess::kRefused) return false;
  if (status.uses_machine) {
    return status.machine && status.machine->registered && status.machine->launcher_present;
  }
  if (status.policy.access == install::HostAccess::kMachineOnly) return false;
  return status.registered && status.launcher_present;
}

BrowserStatus gather_browser_status(const install::RegistrationRules& rules,
                                    const install::BrowserSpec& spec,
                                    const install::RegistrationRules* machine_rules) {
  BrowserStatus status;
  status.id = spec.id;
  const std::string path = rules.manifest_path();
  status.manifest = text::to_text_lossy(path);
  // Registered when some place of the row names our manifest; the value the browser finds is
  // that one, or else the first found.
  std::optional<std::string> value;
  std::vector<std::string_view> missing;
  const std::vector<install::RegistrationPlace> places = rules.registration_places(spec);
  for (const install::RegistrationPlace& place : places) {
    const std::optional<std::string> found =
        place.key.empty() ? std::nullopt : rules.read_registration(place.key);
    const bool ours = found && install::same_path(*found, status.manifest);
    if (ours && !status.registered) value = found;
    if (!value) value = found;
    status.registered = status.registered || ours;
    if (!ours && place.seen) missing.push_back(place.label.empty() ? "stable" : place.label);
  }
  status.seen = rules.editions_seen(spec);
  if (status.registered && places.size() > 1) {
    status.unregistered.assign(missing.begin(), missing.end());
  }
  // The manifest at our own path, whatever the registration names.
  (void)apply_manifest(status, path);
  status.installed = rules.is_browser_installed(spec);
  status.unusable = rules.unusable_reason(spec);
  status.policy = install::judge_policies(rules.read_policies(spec), install::kHostName);
  if (machine_rules != nullptr) {
    if (const std::optional<std::string> named =
            machine_rules->read_registration(machine_rules->registration_key(spec))) {
      MachineRegistration machine;
      machine.manifest = text::to_text_lossy(*named);
      // Registered when what it names is a host manifest of this program, wherever it is.
      machine.registered = apply_manifest(machine, *named);
      status.machine = std::move(machine);
    }
  }
  // The browser looks for a per-user registration first, when it may, and takes the
  // machine's only when it finds none.
  const bool user_first = status.policy.access != install::HostAccess::kMachineOnly && value;
  status.uses_machine = !user_first && status.machine.has_value();
  return status;
}

std::string report_text(const DoctorReport& report) {
  std::string out;
  out += "Quorvel Companion " + report.version + "\n";
  out += "Platform: " + report.platform + " " + report.architecture + "\n";
  out += "Executable: " + report.executable + "\n";
  out += "Bridge endpoint: " + report.bridge_endpoint + "\n";
  for (const BrowserStatus& status : report.browsers) {
    out += "  " + status.id;
    if (!status.seen.empty()) out += " (" + joined(status.seen) + ")";
    if (!status.installed) out += " (not installed)";
    out += ": ";
    out += state_word(status);
    if (user_registration_ignored(status)) out += ", ignored by policy";
    out += "\n";
  }
  // After every browser line, so that the lines above read as they always have.
  for (const BrowserStatus& status : report.browsers) {
    if (status.unusable) out += "Note: " + status.id + " is " + *status.unusable + ".\n";
  }
  for (const BrowserStatus& status : report.browsers) {
    if (status.unregistered.empty() || !status.registered) continue;
    out += "Note: " + status.id + " (" + joined(status.unregistered) +
           ") reads hosts from a folder of its own, where it is not registered; run "
           "`quorvel-companion repair-host` to register it there.\n";
  }
  for (const BrowserStatus& status : report.browsers) {
    if (const auto step = policy_step_of(status)) out += "Note: " + *step + "\n";
  }
  if (!report.ready) {
    out +=
        "\nRun `quorvel-companion repair-host --extension-id <id>` to rebuild the "
        "registration.\n";
  }
  return out;
}

// The members of a registration, the user's (BrowserStatus) or the machine's, which have the
// same names.
template <typename Registration>
void add_registration(Json& entry, const Registration& registration) {
  entry["registered"] = registration.registered;
  entry["manifest"] = registration.manifest;
  entry["origins"] = registration.origins;
  entry["launcherPresent"] = registration.launcher_present;
}

std::string report_json(const DoctorReport& report) {
  Json browsers = Json::array();
  for (const BrowserStatus& status : report.browsers) {
    Json entry = Json::object();
    entry["id"] = status.id;
    entry["installed"] = status.installed;
    add_registration(entry, status);
    // What only a machine with channels or other browsers of the row shows; absent otherwise.
    if (!status.seen.empty()) entry["seen"] = status.seen;
    if (!status.unregistered.empty()) entry["unregistered"] = status.unregistered;
    if (status.unusable) entry["unusableReason"] = *status.unusable;
    // What only managed machines and machine-wide registrations show; absent otherwise.
    if (status.machine) {
      Json machine = Json::object();
      add_registration(machine, *status.machine);
      entry["machine"] = std::move(machine);
      entry["uses"] = status.uses_machine ? "machine" : "user";
    }
    if (policy_matters(status)) {
      Json policy = Json::object();
      policy["effect"] =
          status.policy.access == install::HostAccess::kRefused ? "refused" : "machineOnly";
      policy["policy"] = status.policy.setting.name;
      policy["value"] = status.policy.setting.shown;
      policy["location"] = status.policy.setting.where;
      policy["remedy"] = install::policy_remedy(status.policy);
      entry["policy"] = std::move(policy);
    }
    browsers.push_back(std::move(entry));
  }
  Json document = Json::object();
  document["platform"] = report.platform;
  document["architecture"] = report.architecture;
  document["version"] = report.version;
  document["bridgeEndpoint"] = report.bridge_endpoint;
  document["executable"] = report.executable;
  document["ready"] = report.ready;
  document["browsers"] = std::move(browsers);
  return json::write_pretty(document) + "\n";
}

}  // namespace quorvel::doctor
