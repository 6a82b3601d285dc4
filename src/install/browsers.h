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

// Another build that serves itself from the same registration as its family's row: a channel
// of the browser (Chrome Canary), or another browser that reads the family's place (Vivaldi and
// Opera read Chrome's registry key on Windows). On Linux it reads hosts from its own user data
// folder, so it gets a link of its own there.
struct Edition {
  std::string_view label;  // how the doctor names it: "Beta", "Canary", "Vivaldi"
  // Where its installer puts it, below LOCALAPPDATA or a program-files folder.
  std::span<const std::string_view> windows_executables;
  // Its user data folder below <config> on Linux; empty where it has no Linux build.
  std::string_view linux_folder;
  std::span<const std::string_view> linux_executables;
};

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
  // The family's other channels and the browsers that read its place.
  std::span<const Edition> editions{};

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

// Chrome's channels install side by side as "Chrome Beta", "Chrome Dev" and "Chrome SxS"
// (Canary), and every Google Chrome build reads Software\Google\Chrome's NativeMessagingHosts;
// on Linux the Beta and Dev channels keep their own user data folders (google-chrome-beta,
// google-chrome-unstable) and read hosts from NativeMessagingHosts inside them. Vivaldi and
// Opera read Chrome's registry key too; on Linux each reads its own folder.
inline constexpr std::string_view kChromeBetaWindows[] = {
    "Google\\Chrome Beta\\Application\\chrome.exe"};
inline constexpr std::string_view kChromeBetaLinux[] = {"/usr/bin/google-chrome-beta",
                                                        "/opt/google/chrome-beta/chrome"};
inline constexpr std::string_view kChromeDevWindows[] = {
    "Google\\Chrome Dev\\Application\\chrome.exe"};
inline constexpr std::string_view kChromeDevLinux[] = {"/usr/bin/google-chrome-unstable",
                                                       "/opt/google/chrome-unstable/chrome"};
inline constexpr std::string_view kChromeCanaryWindows[] = {
    "Google\\Chrome SxS\\Application\\chrome.exe"};
inline constexpr std::string_view kVivaldiWindows[] = {"Vivaldi\\Application\\vivaldi.exe"};
inline constexpr std::string_view kVivaldiLinux[] = {"/usr/bin/vivaldi", "/usr/bin/vivaldi-stable",
                                                     "/opt/vivaldi/vivaldi"};
inline constexpr std::string_view kVivaldiSnapshotLinux[] = {"/usr/bin/vivaldi-snapshot",
                                                             "/opt/vivaldi-snapshot/vivaldi"};
// The per-user installer puts Opera below LOCALAPPDATA\Programs, the per-machine one below
// the program-files folder.
inline constexpr std::string_view kOperaWindows[] = {"Programs\\Opera\\opera.exe",
                                                     "Opera\\opera.exe"};
inline constexpr std::string_view kOperaGxWindows[] = {"Programs\\Opera GX\\opera.exe",
                                                       "Opera GX\\opera.exe"};
inline constexpr std::string_view kOperaLinux[] = {"/usr/bin/opera",
                                                   "/usr/lib/x86_64-linux-gnu/opera/opera"};
inline constexpr Edition kChromeEditions[] = {
    {"Beta", kChromeBetaWindows, "google-chrome-beta", kChromeBetaLinux},
    {"Dev", kChromeDevWindows, "google-chrome-unstable", kChromeDevLinux},
    {"Canary", kChromeCanaryWindows, "", {}},
    {"Vivaldi", kVivaldiWindows, "vivaldi", kVivaldiLinux},
    {"Vivaldi Snapshot", {}, "vivaldi-snapshot", kVivaldiSnapshotLinux},
    {"Opera", kOperaWindows, "opera", kOperaLinux},
    {"Opera GX", kOperaGxWindows, "", {}},
};

// Edge's channels: "Edge Beta", "Edge Dev" and "Edge SxS" (Canary) on Windows, all reading
// Software\Microsoft\Edge; microsoft-edge-beta and microsoft-edge-dev on Linux.
inline constexpr std::string_view kEdgeBetaWindows[] = {
    "Microsoft\\Edge Beta\\Application\\msedge.exe"};
inline constexpr std::string_view kEdgeBetaLinux[] = {"/usr/bin/microsoft-edge-beta",
                                                      "/opt/microsoft/msedge-beta/msedge"};
inline constexpr std::string_view kEdgeDevWindows[] = {
    "Microsoft\\Edge Dev\\Application\\msedge.exe"};
inline constexpr std::string_view kEdgeDevLinux[] = {"/usr/bin/microsoft-edge-dev",
                                                     "/opt/microsoft/msedge-dev/msedge"};
inline constexpr std::string_view kEdgeCanaryWindows[] = {
    "Microsoft\\Edge SxS\\Application\\msedge.exe"};
inline constexpr Edition kEdgeEditions[] = {
    {"Beta", kEdgeBetaWindows, "microsoft-edge-beta", kEdgeBetaLinux},
    {"Dev", kEdgeDevWindows, "microsoft-edge-dev", kEdgeDevLinux},
    {"Canary", kEdgeCanaryWindows, "", {}},
};

// Brave's Linux channels keep their own user data folders, where Brave reads user-level hosts.
// Which key its Windows channels read is not known, so they are not counted there.
inline constexpr std::string_view kBraveBetaLinux[] = {"/usr/bin/brave-browser-beta",
                                                       "/opt/brave.com/brave-beta/brave"};
inline constexpr std::string_view kBraveNightlyLinux[] = {"/usr/bin/brave-browser-nightly",
                                                          "/opt/brave.com/brave-nightly/brave"};
inline constexpr Edition kBraveEditions[] = {
    {"Beta", {}, "BraveSoftware/Brave-Browser-Beta", kBraveBetaLinux},
    {"Nightly", {}, "BraveSoftware/Brave-Browser-Nightly", kBraveNightlyLinux},
};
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
     "/etc/opt/chrome/policies", "/etc/opt/chrome/native-messaging-hosts", detail::kChromeEditions},
    {"edge", "Edge", "Microsoft Edge", "Microsoft Edge", "microsoft-edge",
     "Software\\Microsoft\\Edge", "Microsoft\\Edge\\Application\\msedge.exe",
     detail::kEdgeExecutables, "", "com.microsoft.Edge", "SOFTWARE\\Policies\\Microsoft\\Edge",
     "/etc/opt/edge/policies", "/etc/opt/edge/native-messaging-hosts", detail::kEdgeEditions},
    {"brave", "Brave", "BraveSoftware/Brave-Browser", "Brave Browser",
     "BraveSoftware/Brave-Browser", "Software\\BraveSoftware\\Brave-Browser",
     "BraveSoftware\\Brave-Browser\\Application\\brave.exe", detail::kBraveExecutables, "brave",
     "com.brave.Browser", "SOFTWARE\\Policies\\BraveSoftware\\Brave", "/etc/brave/policies",
     "/etc/opt/chrome/native-messaging-hosts", detail::kBraveEditions},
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
