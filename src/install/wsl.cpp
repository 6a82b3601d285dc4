#include "install/wsl.h"

#include "platform/path.h"
#include "platform/platform.h"
#include "platform/std_streams.h"

namespace quorvel::install {

std::optional<std::string> wsl_mount_path(std::string_view windows_path) {
  if (!platform::starts_with_drive(windows_path) || windows_path.size() < 3 ||
      (windows_path[2] != '\\' && windows_path[2] != '/')) {
    return std::nullopt;
  }
  char drive = windows_path[0];
  if (drive >= 'A' && drive <= 'Z') drive = static_cast<char>(drive - 'A' + 'a');
  std::string path = "/mnt/";
  path += drive;
  for (const char c : windows_path.substr(2)) path += c == '\\' ? '/' : c;
  return path;
}

bool is_wsl(const Environment& environment) {
  const std::optional<std::string> distribution = environment.get("WSL_DISTRO_NAME");
  return distribution && !distribution->empty();
}

std::string wsl_note(const Environment& environment) {
  if (!is_wsl(environment)) return {};
  return "This runs inside WSL (" + *environment.get("WSL_DISTRO_NAME") +
         "), but the browser runs on Windows: register the bridge there with the Windows "
         "program (quorvel-companion.exe install-host in PowerShell). For an agent that runs "
         "here, run quorvel-companion.exe agent-config in Windows and use its lines for an "
         "agent inside WSL.";
}

void print_wsl_note() {
  if (platform::host_system() != platform::HostSystem::kLinux) return;
  if (const std::string note = wsl_note(process_environment()); !note.empty()) {
    platform::write_error_line(note);
  }
}

}  // namespace quorvel::install
