// The browsers this program registers with, and the Native Messaging host name. Constant
// data, safe from any thread.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace quorvel::install {

inline constexpr std::string_view kHostName = "com.quorvel.review_bridge";  // HOST_NAME
inline constexpr std::string_view kManifestFileName = "com.quorvel.review_bridge.json";

// Whose registration: the current user's, or every user's of this computer (written by an
// administrator, in the places the browsers keep for hosts installed system-wide).
enum class Scope { kUser, kMachine };

// One supported browser.
struct BrowserSpec {
  std::string_view id;  // its name on the command line and in reports
  std::string_view display_name;
  std::string_view folder_name;  // vendor/browser, "/" between two levels
  std::string_view product_name;
  std::string_view alias;            // also the browser's config folder name on Linux
  std::string_view registry_key;     // under HKEY_CURRENT_USER
  std::string_view executable_path;  // below an installation root on Windows
  // Where a package puts the browser on Linux; one of them existing means installed.
  std::span<const std::string_view> linux_executables;
  // The browser's confined Linux builds, whose sandbox keeps them from starting this program:
  // the snap's name and the Flatpak's application ID; empty where there is none.
  std::string_view linux_snap{};
  std::string_view linux_flatpak{};
  // Where an administrator sets the browser's policies: the key under HKEY_LOCAL_MACHINE and
  // HKEY_CURRENT_USER on Windows, the folder whose managed/ JSON files are read on Linux.
  std::string_view policy_key{};
  std::string_view linux_policy_folder{};
  // The folder where the Linux build looks for hosts installed for every user.
  std::string_view linux_machine_hosts{};

  // The seven descriptive fields decide; the Linux fields follow from them.
  friend bool operator==(const BrowserSpec& a, const BrowserSpec& b) {
    return a.id == b.id && a.display_name == b.display_name && a.folder_name == b.folder_name &&
           a.product_name == b.product_name && a.alias == b.alias &&
           a.registry_key == b.registry_key && a.executable_path == b.executable_path;
  }
};

namespace detail {
inline constexpr std::string_view kChromeExecutables[] = {
    "/usr/bin/google-chrome", "/usr/bin/google-chrome-stable", "/opt/google/chrome/chrome"};
inline constexpr std::string_view kEdgeExecutables[] = {
    "/usr/bin/microsoft-edge", "/usr/bin/microsoft-edge-stable", "/opt/microsoft/msedge/msedge"};
inline constexpr std::string_view kBraveExecutables[] = {"/usr/bin/brave-browser",
                                                         "/opt/brave.com/brave/brave"};
// Not /snap/bin/chromium: the snap is a confined build (linux_snap).
inline constexpr std::string_view kChromiumExecutables[] = {"/usr/bin/chromium",
                                                            "/usr/bin/chromium-browser"};
}  // namespace detail

// SUPPORTED_BROWSERS. The order is the order of "all", of the default choice, of removal and
// of the doctor's report.
//
// The policy and machine-wide places are the browsers' own: Chromium reads
// SOFTWARE\Policies\Google\Chrome (Chromium builds: SOFTWARE\Policies\Chromium) and
// /etc/opt/chrome/policies (/etc/chromium/policies), and machine-wide hosts from
// /etc/opt/chrome/native-messaging-hosts (/etc/chromium/native-messaging-hosts); Brave keeps
// Chrome's machine-wide host folder but reads its policies from /etc/brave/policies and
// SOFTWARE\Policies\BraveSoftware\Brave; Edge reads SOFTWARE\Policies\Microsoft\Edge and
// /etc/opt/edge/.
inline constexpr std::array<BrowserSpec, 4> kSupportedBrowsers = {{
    {"chrome", "Chrome", "Google/Chrome", "Google Chrome", "google-chrome",
     "Software\\Google\\Chrome", "Google\\Chrome\\Application\\chrome.exe",
     detail::kChromeExecutables, "", "com.google.Chrome", "SOFTWARE\\Policies\\Google\\Chrome",
     "/etc/opt/chrome/policies", "/etc/opt/chrome/native-messaging-hosts"},
    {"edge", "Edge", "Microsoft Edge", "Microsoft Edge", "microsoft-edge",
     "Software\\Microsoft\\Edge", "Microsoft\\Edge\\Application\\msedge.exe",
     detail::kEdgeExecutables, "", "com.microsoft.Edge", "SOFTWARE\\Policies\\Microsoft\\Edge",
     "/etc/opt/edge/policies", "/etc/opt/edge/native-messaging-hosts"},
    {"brave", "Brave", "BraveSoftware/Brave-Browser", "Brave Browser",
     "BraveSoftware/Brave-Browser", "Software\\BraveSoftware\\Brave-Browser",
     "BraveSoftware\\Brave-Browser\\Application\\brave.exe", detail::kBraveExecutables, "brave",
     "com.brave.Browser", "SOFTWARE\\Policies\\BraveSoftware\\Brave", "/etc/brave/policies",
     "/etc/opt/chrome/native-messaging-hosts"},
    {"chromium", "Chromium", "Chromium", "Chromium", "chromium", "Software\\Chromium",
     "Chromium\\Application\\chromium.exe", detail::kChromiumExecutables, "chromium",
     "org.chromium.Chromium", "SOFTWARE\\Policies\\Chromium", "/etc/chromium/policies",
     "/etc/chromium/native-messaging-hosts"},
}};

// The row with this `id`, or null.
[[nodiscard]] constexpr const BrowserSpec* find_browser(std::string_view id) {
  for (const BrowserSpec& spec : kSupportedBrowsers) {
    if (spec.id == id) return &spec;
  }
  return nullptr;
}

}  // namespace quorvel::install
