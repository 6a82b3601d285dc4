// A user made up in a temporary folder for the registration commands and the doctor, on
// either build. On Linux it has its own HOME (and so its own config and data folders); under
// wine it has its own LOCALAPPDATA, and the registry keys of the four browsers are cleared
// before and after each test, since every test shares the wine prefix's registry.
//
// wine resets PROGRAMFILES in every process it starts, and lets a Windows parent hand down
// the other variables only: the companion is therefore started by a batch file that sets
// them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/harness.h"

namespace quorvel::testing {

inline constexpr char kManifestName[] = "com.quorvel.review_bridge.json";

class TestUser {
 public:
  TestUser();
  ~TestUser();
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  static bool on_windows() { return tested_platform() == "windows"; }

  // Runs the companion as this user. `env` changes the user's variables (nullopt unsets one):
  // on Linux HOME and the XDG folders, on Windows LOCALAPPDATA, USERPROFILE, PROGRAMFILES(X86).
  RunResult run(const std::vector<std::string>& args, const EnvChanges& env = {}) const;

  // Makes the browser installed for this user: its config folder (Linux), or its executable
  // below LOCALAPPDATA (Windows).
  void install_browser(std::string_view id);
  // Linux: makes the browser installed for this user as a Flatpak only (its command exported
  // by the user's Flatpak installation).
  void install_flatpak(std::string_view id);
  // Whether the program will find the browser installed: the user's own, or one this machine
  // (or wine prefix) has anyway.
  bool browser_installed(std::string_view id) const;
  // True when some browser is installed on this machine whatever the user does.
  bool machine_has_any_browser() const;

  // The shared manifest: as the program names it, and where this test reads it.
  std::string manifest_shown() const;
  std::string manifest_file() const;
  // The registration of a browser: the link's target or the registry value; nullopt when
  // there is none. set_registration writes one as another program could.
  std::optional<std::string> registration(std::string_view id) const;
  void set_registration(std::string_view id, const std::string& value) const;
  // Linux: the link's place; Windows: the registry key (under HKCU).
  std::string registration_place(std::string_view id) const;

  // As the program prints them.
  static std::string executable_shown();
  std::string bridge_endpoint_shown() const;

  const std::string& folder() const { return folder_; }
  // Linux: a command that the companion's command line follows (an `unshare` that gives the
  // run its own view of /etc, say); empty for none.
  std::vector<std::string> wrapper;
  // Another copy of the program to run instead of the one under test: a path of this machine's,
  // or under wine the Windows path of a copy in the prefix (C:\...); empty for none.
  std::string binary;
  // A folder of this user's, as the program sees it (Z:\... under wine).
  static std::string system_path(const std::string& path);

 private:
  std::string folder_;
};

// Runs a program (argv[0] looked up on PATH) to its end.
RunResult run_program(const std::vector<std::string>& argv, const EnvChanges& env = {});
// Runs a wine program such as "reg" with the test's launcher.
RunResult run_wine_program(const std::vector<std::string>& argv);

}  // namespace quorvel::testing
