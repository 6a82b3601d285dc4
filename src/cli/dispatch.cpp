#include "cli/dispatch.h"

#include <string>

#include "cli/mcp_role.h"
#include "doctor/doctor.h"
#include "host/host.h"
#include "ids/extension_id.h"
#include "install/agent_config.h"
#include "install/commands.h"
#include "install/wsl.h"
#include "mcp/skills/skill.h"
#include "platform/std_streams.h"
#include "status/status.h"
#include "version.h"

namespace quorvel::cli {
namespace {

int print_usage() {
  (void)platform::write_out(usage_text());
  return 0;
}

}  // namespace

std::string usage_text() {
  std::string text;
  text += "Quorvel Companion ";
  text += kVersion;
  text +=
      "\n"
      "\n"
      "Usage:\n"
      "  quorvel-companion mcp                       Run the MCP stdio server for an Agent\n"
      "  quorvel-companion host <extension-origin>   Run the browser Native Messaging Host\n"
      "  quorvel-companion install-host [--browser chrome,edge,brave,chromium|all] "
      "[--extension-id <id>]...\n"
      "  quorvel-companion repair-host [same options]  Rebuild every registration\n"
      "  quorvel-companion uninstall-host [--browser ...]\n"
      "  quorvel-companion doctor [--json]           Report local registration state\n"
      "  quorvel-companion status [--json]           Check the live chain to the extension\n"
      "  quorvel-companion agent-config [AGENT]      Print how to add the MCP server to an agent\n"
      "  quorvel-companion agent-config AGENT --write  Add it to that agent's file\n"
      "  quorvel-companion show-skill                Print the Quorvel review skill\n"
      "  quorvel-companion version\n"
      "\n"
      "Bridge protocol: ";
  text += std::to_string(kBridgeProtocolMin);
  text += '-';
  text += std::to_string(kBridgeProtocolMax);
  text += '\n';
  return text;
}

int dispatch(std::span<const std::string> args) {
  if (args.empty()) return print_usage();
  const std::string& word = args[0];
  // A browser starts the host with the calling extension's origin as the first argument.
  if (word.starts_with(ids::kExtensionOriginPrefix)) return host::run_host(word);
  const auto rest = args.subspan(1);

  if (word == "-h" || word == "--help" || word == "help") return print_usage();
  if (word == "-V" || word == "--version" || word == "version") {
    (void)platform::write_out(std::string(kVersion) + "\n");
    return 0;
  }
  if (word == "mcp") return run_mcp();
  if (word == "host") {
    if (rest.empty()) {
      platform::write_error_line(
          "quorvel-companion host requires the extension origin as an argument.");
      return 2;
    }
    return host::run_host(rest[0]);
  }
  // Inside WSL the browser is on Windows: these say so first.
  if (word == "doctor" || word == "status" || word == "install-host" || word == "repair-host") {
    install::print_wsl_note();
  }
  if (word == "doctor") return doctor::run_doctor(rest);
  if (word == "status") return status::run_status(rest, doctor::policy_next_step);
  if (word == "agent-config") return install::agent_config_command(rest);
  if (word == "show-skill") {
    (void)platform::write_out(mcp::skill_document());
    return 0;
  }
  if (word == "install-host") return install::install_host_command(rest);
  if (word == "repair-host") return install::repair_host_command(rest);
  if (word == "uninstall-host") return install::remove_host(rest);

  platform::write_error_line("Unknown command: " + word);
  (void)platform::write_out(usage_text());
  return 2;
}

}  // namespace quorvel::cli
