#include "install/commands.h"

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "install/manifest.h"
#include "install/options.h"
#include "install/policy.h"
#include "install/register.h"
#include "install/remove.h"
#include "platform/platform.h"
#include "platform/std_streams.h"
#include "text/lossy.h"

namespace quorvel::install {
namespace {

constexpr std::string_view kResolveFailure = "Cannot resolve the Companion path: ";

std::string needs_administrator_message() {
  return platform::host_system() == platform::HostSystem::kWindows
             ? "a registration for every user of this computer needs administrator rights: run "
               "this command in a command prompt started with \"Run as administrator\", or "
               "install the per-machine package"
             : "a registration for every user of this computer needs administrator rights: run "
               "this command as root (for example with sudo)";
}

std::vector<BrowserSpec> installed_or_chrome(const RegistrationRules& rules) {
  std::vector<BrowserSpec> chosen;
  for (const BrowserSpec& spec : kSupportedBrowsers) {
    if (rules.is_browser_installed(spec)) chosen.push_back(spec);
  }
  // Chrome alone, so that the report says what was looked for.
  if (chosen.empty()) chosen.push_back(kSupportedBrowsers[0]);
  return chosen;
}

// Why a browser will not use the registration just written, for each registered browser whose
// policies say so; empty when every one will.
std::vector<std::string> policy_notes(const RegistrationRules& rules,
                                      const RegistrationReport& report) {
  std::vector<std::string> notes;
  for (const std::string& id : report.registered) {
    const BrowserSpec* spec = find_browser(id);
    if (spec == nullptr) continue;
    const PolicyVerdict verdict = judge_policies(rules.read_policies(*spec), kHostName);
    if (registration_serves(verdict, rules.scope())) continue;
    notes.push_back("Note: " + policy_effect(verdict, id) + ". " + policy_remedy(verdict) + ".");
  }
  return notes;
}

std::string report_text(const RegistrationReport& report, std::string_view executable,
                        std::span<const std::string> notes) {
  std::string out;
  for (const std::string& id : report.registered) {
    out += "Registered the browser bridge for " + id + ".\n";
  }
  for (const std::string& id : report.undetected) {
    out += "Note: " + id +
           " was not found on this computer; it is registered anyway, as it was named with "
           "--browser.\n";
  }
  for (const std::string& note : notes) out += note + "\n";
  for (const std::string& id : report.skipped) {
    const auto unusable = report.unusable.find(id);
    out +=
        "Skipped " + id + ": " +
        (unusable == report.unusable.end() ? "not installed on this computer" : unusable->second) +
        ".\n";
  }
  if (report.registered.empty()) return out;
  out += "\nAllowed extension origins:\n";
  for (const std::string& origin : report.origins) out += "  " + origin + "\n";
  out += "\nMerge this into your Agent's MCP configuration (keep other servers):\n";
  out += mcp_configuration_fragment(text::to_text_lossy(executable)) + "\n";
  out += "\nRestart the AI assistant, then reopen the Quorvel popup to confirm the connection.\n";
  return out;
}

// What the three commands start from: their options, the program's own path and the rules of
// the scope asked for; or the exit status once the failure was reported.
struct Command {
  HostOptions options;
  std::string executable;
  std::unique_ptr<RegistrationRules> rules;
};

std::expected<Command, int> start_command(std::span<const std::string> args) {
  auto options = install::parse_host_options(args);
  if (!options) {
    platform::write_error_line(options.error());
    return std::unexpected(2);
  }
  // The removal itself does not need the path; a process that cannot name itself is still
  // reported, by every command alike.
  auto executable = platform::executable_path();
  if (!executable) {
    platform::write_error_line(std::string(kResolveFailure) +
                               platform::describe(executable.error()));
    return std::unexpected(1);
  }
  if (options->scope == Scope::kMachine && !platform::has_administrator_rights()) {
    platform::write_error_line(needs_administrator_message());
    return std::unexpected(1);
  }
  std::unique_ptr<RegistrationRules> rules = system_rules(options->scope, *executable);
  return Command{std::move(*options), std::move(*executable), std::move(rules)};
}

// install-host and repair-host; `keep_manifest_ids` is repair-host's one difference.
int register_command(std::span<const std::string> args, bool keep_manifest_ids) {
  auto command = start_command(args);
  if (!command) return command.error();
  const HostOptions& options = command->options;
  const std::string& executable = command->executable;
  RegistrationRules& rules = *command->rules;
  if (auto allowed = rules.check_machine_program(executable); !allowed) {
    platform::write_error_line(allowed.error());
    return 1;
  }
  const std::vector<BrowserSpec> browsers =
      options.browsers ? *options.browsers : installed_or_chrome(rules);
  std::vector<std::string> ids = options.extension_ids;
  if (keep_manifest_ids && ids.empty()) ids = extension_ids_of_manifest(rules);
  const auto report = register_host(rules, browsers, ids, executable,
                                    options.browsers ? Choice::kNamed : Choice::kDetected);
  if (!report) {
    platform::write_error_line(report.error());
    return 1;
  }
  const std::vector<std::string> notes = policy_notes(rules, *report);
  (void)platform::write_out(report_text(*report, executable, notes));
  if (report->registered.empty()) {
    platform::write_error_line(
        "No installed browser accepted the registration. Install Chrome, Edge, Brave or "
        "Chromium and run this command again.");
    return 1;
  }
  if (notes.size() == report->registered.size()) {
    platform::write_error_line(
        "Nothing usable was registered: the browsers' policies keep them from starting this "
        "host (see the notes above).");
    return 1;
  }
  return 0;
}

}  // namespace

int install_host_command(std::span<const std::string> args) {
  return register_command(args, false);
}

int repair_host_command(std::span<const std::string> args) {
  return register_command(args, true);
}

int remove_host(std::span<const std::string> args) {
  auto command = start_command(args);
  if (!command) return command.error();
  const HostOptions& options = command->options;
  RegistrationRules& rules = *command->rules;
  const std::span<const BrowserSpec> browsers =
      options.browsers ? std::span<const BrowserSpec>(*options.browsers)
                       : std::span<const BrowserSpec>(kSupportedBrowsers);
  const auto removed = remove_registrations(rules, browsers);
  if (!removed) {
    platform::write_error_line(removed.error());
    return 1;
  }
  (void)platform::write_out(*removed
                                ? "Removed the Quorvel browser bridge registration. Browser data "
                                  "was not changed.\n"
                                : "No Quorvel-owned browser bridge registration was found.\n");
  return 0;
}

}  // namespace quorvel::install
