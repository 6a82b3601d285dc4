#include "install/environment.h"

#include "platform/platform.h"

namespace quorvel::install {
namespace {

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    return platform::get_env(name);
  }
};

class SystemRegistry final : public Registry {
 public:
  bool key_exists(std::string_view subkey, RegistryRoot root) const override {
    return platform::registry_key_exists(subkey, root);
  }
  std::optional<std::string> read_default(std::string_view subkey,
                                          RegistryRoot root) const override {
    return platform::registry_read_default(subkey, root);
  }
  std::expected<void, std::string> write_default(std::string_view subkey, std::string_view value,
                                                 RegistryRoot root) override {
    auto written = platform::registry_write_default(subkey, value, root);
    if (!written) return std::unexpected(std::move(written.error().message));
    return {};
  }
  std::expected<void, std::string> delete_tree(std::string_view subkey,
                                               RegistryRoot root) override {
    auto deleted = platform::registry_delete_tree(subkey, root);
    if (!deleted) return std::unexpected(std::move(deleted.error().message));
    return {};
  }
  std::vector<RegistryValue> read_values(std::string_view subkey,
                                         RegistryRoot root) const override {
    return platform::registry_read_values(subkey, root);
  }
};

}  // namespace

const Environment& process_environment() {
  static const ProcessEnvironment environment;
  return environment;
}

Registry& system_registry() {
  static SystemRegistry registry;
  return registry;
}

}  // namespace quorvel::install
