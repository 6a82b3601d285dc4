#include "doctor/report.h"

#include "install/paths.h"
#include "json/json.h"
#include "platform/platform.h"
#include "text/lossy.h"
#include "text/utf8.h"

namespace quorvel::doctor {
namespace {

// What the manifest says, when it can be read as JSON at all.
void apply_manifest(BrowserStatus& status, const std::string& path) {
  const auto bytes = platform::read_file(path);
  if (!bytes || !text::is_valid_utf8(*bytes)) return;
  const auto document = json::parse(*bytes);
  if (!document || !document->is_object()) return;

  const auto name = document->find("name");
  if (name == document->end() || !name->is_string() ||
      name->get_ref<const std::string&>() != install::kHostName) {
    status.registered = false;
  }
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
}

std::string_view state_word(const BrowserStatus& status) {
  if (!status.registered) return "not registered";
  return status.launcher_present ? "registered" : "registered, launcher missing";
}

}  // namespace

BrowserStatus gather_browser_status(const install::RegistrationRules& rules,
                                    const install::BrowserSpec& spec) {
  BrowserStatus status;
  status.id = spec.id;
  const std::string path = rules.manifest_path();
  status.manifest = text::to_text_lossy(path);
  const std::optional<std::string> value = rules.read_registration(rules.registration_key(spec));
  status.registered = value && install::same_path(*value, status.manifest);
  // The manifest at our own path, whatever the registration names.
  apply_manifest(status, path);
  status.installed = rules.is_browser_installed(spec);
  status.unusable = rules.unusable_reason(spec);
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
    if (!status.installed) out += " (not installed)";
    out += ": ";
    out += state_word(status);
    out += "\n";
  }
  // After every browser line, so that the lines above read as they always have.
  for (const BrowserStatus& status : report.browsers) {
    if (status.unusable) out += "Note: " + status.id + " is " + *status.unusable + ".\n";
  }
  if (!report.ready) {
    out +=
        "\nRun `quorvel-companion repair-host --extension-id <id>` to rebuild the "
        "registration.\n";
  }
  return out;
}

std::string report_json(const DoctorReport& report) {
  Json browsers = Json::array();
  for (const BrowserStatus& status : report.browsers) {
    Json entry = Json::object();
    entry["id"] = status.id;
    entry["installed"] = status.installed;
    entry["registered"] = status.registered;
    entry["manifest"] = status.manifest;
    entry["origins"] = status.origins;
    entry["launcherPresent"] = status.launcher_present;
    if (status.unusable) entry["unusableReason"] = *status.unusable;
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
