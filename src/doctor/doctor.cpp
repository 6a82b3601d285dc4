#include "doctor/doctor.h"

#include <algorithm>

#include "doctor/report.h"
#include "ids/profile.h"
#include "platform/platform.h"
#include "platform/std_streams.h"
#include "text/lossy.h"
#include "version.h"

namespace quorvel::doctor {
namespace {

constexpr std::string_view kUnresolved = "<unresolved>";

std::string bridge_endpoint_text() {
  const std::string profile = ids::bridge_profile();
  if (const auto home = ids::home_directory()) {
    return text::to_text_lossy(platform::bridge_endpoint(*home, profile).path);
  }
  // The pipe's name does not depend on the home directory; the socket's does, and without a
  // home no host can serve one.
  if (platform::host_system() == platform::HostSystem::kWindows) {
    return text::to_text_lossy(platform::bridge_endpoint("", profile).path);
  }
  return std::string(kUnresolved);
}

}  // namespace

namespace {

std::vector<BrowserStatus> gather_all(const std::optional<std::string>& executable) {
  const std::unique_ptr<install::RegistrationRules> rules = install::system_rules();
  const std::unique_ptr<install::RegistrationRules> machine_rules =
      install::system_rules(install::Scope::kMachine, executable.value_or(std::string()));
  std::vector<BrowserStatus> browsers;
  for (const install::BrowserSpec& spec : install::kSupportedBrowsers) {
    browsers.push_back(gather_browser_status(*rules, spec, machine_rules.get()));
  }
  return browsers;
}

}  // namespace

std::optional<std::string> policy_next_step() {
  const auto executable = platform::executable_path();
  const std::vector<BrowserStatus> browsers =
      gather_all(executable ? std::optional<std::string>(*executable) : std::nullopt);
  if (std::ranges::any_of(browsers, is_usable)) return std::nullopt;
  for (const BrowserStatus& status : browsers) {
    if (const auto step = policy_step_of(status)) return step;
  }
  return std::nullopt;
}

int run_doctor(std::span<const std::string> args) {
  DoctorReport report;
  report.platform = platform::system_name();
  report.architecture = platform::architecture_name();
  report.version = kVersion;
  const auto executable = platform::executable_path();
  report.executable = executable ? text::to_text_lossy(*executable) : std::string(kUnresolved);

  report.browsers = gather_all(executable ? std::optional<std::string>(*executable) : std::nullopt);
  report.ready = std::ranges::any_of(report.browsers, is_usable);
  report.bridge_endpoint = bridge_endpoint_text();

  const bool as_json = std::ranges::find(args, "--json") != args.end();
  (void)platform::write_out(as_json ? report_json(report) : report_text(report));
  return report.ready ? 0 : 1;
}

}  // namespace quorvel::doctor
