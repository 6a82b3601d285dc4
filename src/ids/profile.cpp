#include "ids/profile.h"

#include "platform/platform.h"
#include "text/utf8.h"

namespace quorvel::ids {
namespace {

bool is_kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

std::string bridge_profile_from(const std::optional<std::string>& raw) {
  if (!raw || raw->empty() || !text::is_valid_utf8(*raw)) return kDefaultProfile;
  std::string profile;
  profile.reserve(raw->size());
  for (std::size_t pos = 0; pos < raw->size();) {
    const char c = (*raw)[pos];
    // One "_" per character, however many bytes its encoding takes.
    std::size_t next = pos;
    (void)text::decode_utf8(*raw, next);
    profile += is_kept(c) ? c : '_';
    pos = next;
  }
  return profile;
}

std::string bridge_profile() {
  return bridge_profile_from(platform::get_env(kProfileVariable));
}

std::optional<std::string> home_directory_from(const EnvironmentLookup& get) {
  if (auto home = get("USERPROFILE")) return home;
  return get("HOME");
}

std::optional<std::string> home_directory() {
  return home_directory_from(platform::get_env);
}

}  // namespace quorvel::ids
