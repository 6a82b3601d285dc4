#include "install/register.h"

#include <algorithm>

#include "ids/extension_id.h"
#include "install/browsers.h"
#include "install/manifest.h"
#include "install/paths.h"
#include "json/json.h"
#include "platform/platform.h"
#include "text/quoted.h"
#include "text/utf8.h"

namespace quorvel::install {
namespace {

// Written beside the manifest and renamed over it, so a browser never reads half a file.
std::string temporary_path(const std::string& manifest) {
  if (manifest.ends_with(".json")) return manifest + ".tmp";
  return manifest + ".json.tmp";
}

std::expected<void, std::string> write_manifest(const std::string& path, std::string_view bytes) {
  if (auto made = platform::create_directories(parent_folder(path, platform::native_path_style()));
      !made) {
    return std::unexpected(platform::describe(made.error()));
  }
  const std::string temporary = temporary_path(path);
  if (auto written = platform::write_file(temporary, bytes); !written) {
    return std::unexpected(platform::describe(written.error()));
  }
  if (auto renamed = platform::rename_replacing(temporary, path); !renamed) {
    return std::unexpected(platform::describe(renamed.error()));
  }
  return {};
}

}  // namespace

std::expected<RegistrationReport, std::string> register_host(
    RegistrationRules& rules, std::span<const BrowserSpec> browsers,
    std::span<const std::string> extension_ids, const std::string& executable, Choice choice) {
  if (!is_absolute_path(executable, platform::native_path_style()) ||
      !platform::path_exists(executable)) {
    return std::unexpected("the Companion executable must be an absolute, existing path");
  }
  if (extension_ids.empty()) {
    return std::unexpected(
        "no extension id is known yet; pass --extension-id with the id shown in the extension");
  }
  for (const std::string& id : extension_ids) {
    if (!ids::is_extension_id(id)) {
      return std::unexpected(text::quoted(id) +
                             " is not a 32-character Chrome extension id (letters a-p)");
    }
  }
  if (auto locations = rules.check_locations(); !locations) {
    return std::unexpected(std::move(locations.error()));
  }
  std::vector<std::string> ids(extension_ids.begin(), extension_ids.end());
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  RegistrationReport report;
  for (const std::string& id : ids) report.origins.push_back(ids::extension_origin(id));
  // The manifest's "path" must be text; a path the system holds in another form cannot be.
  if (!text::is_valid_utf8(executable)) {
    return std::unexpected(
        "the Companion executable path is not valid Unicode text and cannot be written into the "
        "host manifest");
  }
  const std::string manifest = manifest_text(executable, report.origins);

  for (const BrowserSpec& spec : browsers) {
    const bool installed = rules.is_browser_installed(spec);
    if (!installed && choice != Choice::kNamed) {
      report.skipped.emplace_back(spec.id);
      continue;
    }
    // A link its sandboxed build never reads would be reported as a success that is not one.
    if (std::optional<std::string> reason = rules.unusable_reason(spec)) {
      report.skipped.emplace_back(spec.id);
      report.unusable.emplace(spec.id, std::move(*reason));
      continue;
    }
    // Every browser shares the one manifest; it is rewritten, unchanged, for each.
    const std::string path = rules.manifest_path();
    if (auto written = write_manifest(path, manifest); !written) {
      return std::unexpected(std::move(written.error()));
    }
    for (const std::string& key : places_to_write(rules, spec)) {
      if (auto registered = rules.write_registration(key, path); !registered) {
        return std::unexpected(std::move(registered.error()));
      }
    }
    report.registered.emplace_back(spec.id);
    if (!installed) report.undetected.emplace_back(spec.id);
  }
  return report;
}

std::vector<std::string> extension_ids_of_manifest(const RegistrationRules& rules) {
  std::vector<std::string> ids;
  const std::string path = rules.manifest_path();
  if (path.empty()) return ids;
  const auto bytes = platform::read_file(path);
  if (!bytes || !text::is_valid_utf8(*bytes)) return ids;
  const auto manifest = json::parse(*bytes);
  if (!manifest || !manifest->is_object()) return ids;
  const auto name = manifest->find("name");
  if (name == manifest->end() || !name->is_string() || *name != kHostName) return ids;
  const auto origins = manifest->find("allowed_origins");
  if (origins == manifest->end() || !origins->is_array()) return ids;
  for (const Json& origin : *origins) {
    if (!origin.is_string()) continue;
    const auto id = ids::extension_id_of_origin(origin.get_ref<const std::string&>());
    if (id) ids.emplace_back(*id);
  }
  return ids;
}

}  // namespace quorvel::install
