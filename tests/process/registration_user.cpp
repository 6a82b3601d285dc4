#include "process/registration_user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

struct Browser {
  std::string_view id;
  std::string_view alias;         // Linux config folder
  std::string_view registry_key;  // under HKCU
  std::string_view executable;    // below a Windows installation root
  std::vector<std::string_view> linux_executables;
  std::string_view flatpak;  // application ID
};

const std::vector<Browser>& browsers() {
  static const std::vector<Browser> table = {
      {"chrome",
       "google-chrome",
       "Software\\Google\\Chrome",
       "Google/Chrome/Application/chrome.exe",
       {"/usr/bin/google-chrome", "/usr/bin/google-chrome-stable", "/opt/google/chrome/chrome"},
       "com.google.Chrome"},
      {"edge",
       "microsoft-edge",
       "Software\\Microsoft\\Edge",
       "Microsoft/Edge/Application/msedge.exe",
       {"/usr/bin/microsoft-edge", "/usr/bin/microsoft-edge-stable",
        "/opt/microsoft/msedge/msedge"},
       "com.microsoft.Edge"},
      {"brave",
       "BraveSoftware/Brave-Browser",
       "Software\\BraveSoftware\\Brave-Browser",
       "BraveSoftware/Brave-Browser/Application/brave.exe",
       {"/usr/bin/brave-browser", "/opt/brave.com/brave/brave"},
       "com.brave.Browser"},
      {"chromium",
       "chromium",
       "Software\\Chromium",
       "Chromium/Application/chromium.exe",
       {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/snap/bin/chromium"},
       "org.chromium.Chromium"},
  };
  return table;
}

const Browser& browser(std::string_view id) {
  const auto found = std::ranges::find(browsers(), id, &Browser::id);
  if (found == browsers().end()) throw std::runtime_error("no browser " + std::string(id));
  return *found;
}

std::string registry_key(std::string_view id) {
  return "HKCU\\" + std::string(browser(id).registry_key) +
         "\\NativeMessagingHosts\\com.quorvel.review_bridge";
}

// The machine's own installations, which no test can remove.
bool installed_on_machine(const Browser& spec) {
  if (TestUser::on_windows()) {
    const char* prefix = std::getenv("WINEPREFIX");
    return prefix != nullptr &&
           fs::exists(fs::path(prefix) / "drive_c/Program Files" / spec.executable);
  }
  return std::ranges::any_of(spec.linux_executables,
                             [](std::string_view path) { return fs::exists(path); });
}

// Quotes an argument for a batch file's command line.
std::string windows_argument(const std::string& arg) {
  if (arg.find_first_of("\"%") != std::string::npos) {
    throw std::runtime_error("no quotes or percent signs in wine arguments");
  }
  if (!arg.empty() && arg.find_first_of(" \t&|<>^()") == std::string::npos) return arg;
  return "\"" + arg + "\"";
}

void clear_browser_keys() {
  std::string line;
  for (const Browser& spec : browsers()) {
    line += "reg delete HKCU\\" + std::string(spec.registry_key) + " /f >nul 2>nul & ";
  }
  line += "exit /b 0";
  (void)run_wine_program({"cmd", "/c", line});
}

std::string config_folder(const std::string& home) {
  return home + "/.config";
}

std::string flatpak_export(const std::string& home, const Browser& spec) {
  return home + "/.local/share/flatpak/exports/bin/" + std::string(spec.flatpak);
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const EnvChanges& env) {
  ChildProcess child(argv, env);
  child.close_input();
  RunResult result;
  result.out = child.read_all(60s);
  const auto status = child.wait(60s);
  result.timed_out = !status.has_value();
  result.status = status.value_or(-1);
  result.err = child.error_text();
  return result;
}

RunResult run_wine_program(const std::vector<std::string>& argv) {
  std::vector<std::string> command = {std::getenv("QUORVEL_TEST_LAUNCHER")};
  command.insert(command.end(), argv.begin(), argv.end());
  return run_program(command);
}

TestUser::TestUser() : folder_(temp_directory()) {
  if (on_windows()) {
    fs::create_directories(folder_ + "/local");
    clear_browser_keys();
  }
}

TestUser::~TestUser() {
  if (on_windows()) clear_browser_keys();
}

std::string TestUser::system_path(const std::string& path) {
  if (!on_windows()) return path;
  std::string windows = "Z:" + path;
  std::ranges::replace(windows, '/', '\\');
  return windows;
}

RunResult TestUser::run(const std::vector<std::string>& args, const EnvChanges& env) const {
  if (!on_windows()) {
    EnvChanges linux_env = {{"HOME", folder_},
                            {"USERPROFILE", std::nullopt},
                            {"XDG_CONFIG_HOME", std::nullopt},
                            {"XDG_DATA_HOME", std::nullopt},
                            {"QUORVEL_BROWSER_PROFILE", std::nullopt}};
    for (const auto& [name, value] : env) linux_env[name] = value;
    if (wrapper.empty() && binary.empty()) return run_companion(args, {.env = linux_env});
    std::vector<std::string> argv = wrapper;
    std::vector<std::string> command = companion_command(args);
    if (!binary.empty()) {
      command = {binary};
      command.insert(command.end(), args.begin(), args.end());
    }
    for (std::string& arg : command) argv.push_back(std::move(arg));
    return run_program(argv, linux_env);
  }
  std::map<std::string, std::optional<std::string>> windows_env = {
      {"LOCALAPPDATA", system_path(folder_ + "/local")},
      {"PROGRAMFILES(X86)", std::nullopt},
      {"QUORVEL_BROWSER_PROFILE", std::nullopt}};
  for (const auto& [name, value] : env) windows_env[name] = value;
  // A batch file keeps the arguments' quotes intact, which a "cmd /c" line from wine does not.
  std::string script = "@echo off\r\n";
  // "set NAME=" with nothing after it removes the variable.
  for (const auto& [name, value] : windows_env) {
    script += "set " + name + "=" + value.value_or("") + "\r\n";
  }
  script += binary.empty() ? system_path(fs::canonical(std::getenv("QUORVEL_TEST_BINARY")).string())
                           : windows_argument(binary);
  for (const std::string& arg : args) script += " " + windows_argument(arg);
  script += "\r\nexit /b %errorlevel%\r\n";
  static int runs = 0;
  const std::string batch = folder_ + "/run-" + std::to_string(++runs) + ".cmd";
  std::ofstream(batch, std::ios::binary) << script;
  return run_wine_program({"cmd", "/c", system_path(batch)});
}

void TestUser::install_browser(std::string_view id) {
  if (on_windows()) {
    const fs::path executable = fs::path(folder_) / "local" / browser(id).executable;
    fs::create_directories(executable.parent_path());
    std::ofstream(executable) << "MZ";
  } else {
    fs::create_directories(fs::path(config_folder(folder_)) / browser(id).alias);
  }
}

void TestUser::install_flatpak(std::string_view id) {
  const fs::path exported = flatpak_export(folder_, browser(id));
  fs::create_directories(exported.parent_path());
  std::ofstream(exported) << "#!/bin/sh\n";
}

bool TestUser::browser_installed(std::string_view id) const {
  if (installed_on_machine(browser(id))) return true;
  if (on_windows()) return fs::exists(fs::path(folder_) / "local" / browser(id).executable);
  return fs::exists(fs::path(config_folder(folder_)) / browser(id).alias) ||
         fs::exists(flatpak_export(folder_, browser(id)));
}

bool TestUser::machine_has_any_browser() const {
  return std::ranges::any_of(browsers(), installed_on_machine);
}

std::string TestUser::manifest_file() const {
  if (on_windows()) return folder_ + "/local/Quorvel/NativeMessagingHosts/" + kManifestName;
  return folder_ + "/.local/share/quorvel/NativeMessagingHosts/" + kManifestName;
}

std::string TestUser::manifest_shown() const {
  if (on_windows()) {
    return system_path(folder_ + "/local") + "\\Quorvel\\NativeMessagingHosts\\" + kManifestName;
  }
  return manifest_file();
}

std::string TestUser::registration_place(std::string_view id) const {
  if (on_windows()) return registry_key(id);
  return config_folder(folder_) + "/" + std::string(browser(id).alias) + "/NativeMessagingHosts/" +
         kManifestName;
}

std::optional<std::string> TestUser::registration(std::string_view id) const {
  if (!on_windows()) {
    const std::string link = registration_place(id);
    if (!fs::is_symlink(link)) return std::nullopt;
    return fs::read_symlink(link).string();
  }
  const RunResult query = run_wine_program({"reg", "query", registry_key(id), "/ve"});
  if (query.status != 0) return std::nullopt;
  // "    (Default)    REG_SZ    <value>\r\n"
  for (const std::string_view type : {"REG_SZ    ", "REG_EXPAND_SZ    "}) {
    const auto at = query.out.find(type);
    if (at == std::string::npos) continue;
    const auto start = at + type.size();
    std::string value = query.out.substr(start, query.out.find_first_of("\r\n", start) - start);
    // How reg shows a key without a default value.
    if (value == "(value not set)") return std::nullopt;
    return value;
  }
  return std::nullopt;
}

void TestUser::set_registration(std::string_view id, const std::string& value) const {
  if (on_windows()) {
    const RunResult added =
        run_wine_program({"reg", "add", registry_key(id), "/ve", "/d", value, "/f"});
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    return;
  }
  const fs::path link = registration_place(id);
  fs::create_directories(link.parent_path());
  std::error_code ignored;
  fs::remove(link, ignored);
  fs::create_symlink(value, link);
}

std::string TestUser::executable_shown() {
  return system_path(fs::canonical(std::getenv("QUORVEL_TEST_BINARY")).string());
}

std::string TestUser::bridge_endpoint_shown() const {
  if (on_windows()) {
    // The pipe carries the user's SID, which only a Windows process can tell.
    ChildProcess probe(probe_command({"endpoint"}), {{"QUORVEL_BROWSER_PROFILE", std::nullopt}});
    return probe.read_line(60s).value_or("<no endpoint>");
  }
  return folder_ + "/.quorvel-browser-bridge/default/bridge.sock";
}

}  // namespace quorvel::testing
