// POSIX has no registry: no key is found and no change can be made. The Linux registration
// rules never get here.
#include <errno.h>

#include "platform/platform.h"
#include "platform/posix/os_error.h"

namespace quorvel::platform {
namespace {

OsError unsupported() {
  return posix::error_from(ENOTSUP);
}

}  // namespace

bool registry_key_exists(std::string_view /*subkey*/, RegistryRoot /*root*/) {
  return false;
}

std::optional<std::string> registry_read_default(std::string_view /*subkey*/,
                                                 RegistryRoot /*root*/) {
  return std::nullopt;
}

std::expected<void, OsError> registry_write_default(std::string_view /*subkey*/,
                                                    std::string_view /*value*/,
                                                    RegistryRoot /*root*/) {
  return std::unexpected(unsupported());
}

std::expected<void, OsError> registry_delete_tree(std::string_view /*subkey*/,
                                                  RegistryRoot /*root*/) {
  return std::unexpected(unsupported());
}

std::vector<RegistryValue> registry_read_values(std::string_view /*subkey*/,
                                                RegistryRoot /*root*/) {
  return {};
}

}  // namespace quorvel::platform
