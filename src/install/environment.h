// What the location rules read from the computer, behind small interfaces so that tests
// can hand them a made-up environment and registry.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace quorvel::install {

class Environment {
 public:
  virtual ~Environment() = default;
  // The raw value; nullopt when unset. An empty value is a value.
  [[nodiscard]] virtual std::optional<std::string> get(std::string_view name) const = 0;
};

using platform::RegistryHive;
using platform::RegistryRoot;
using platform::RegistryValue;
using platform::RegistryView;

// The registry; sub-keys are relative to the root's hive (HKEY_CURRENT_USER unless a root
// says otherwise).
class Registry {
 public:
  virtual ~Registry() = default;
  [[nodiscard]] virtual bool key_exists(std::string_view subkey, RegistryRoot root = {}) const = 0;
  // REG_SZ or REG_EXPAND_SZ default value without trailing NULs; nullopt otherwise.
  [[nodiscard]] virtual std::optional<std::string> read_default(std::string_view subkey,
                                                                RegistryRoot root = {}) const = 0;
  // The error is the text shown to the user.
  [[nodiscard]] virtual std::expected<void, std::string> write_default(std::string_view subkey,
                                                                       std::string_view value,
                                                                       RegistryRoot root = {}) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> delete_tree(std::string_view subkey,
                                                                     RegistryRoot root = {}) = 0;
  // The key's named number and string values; empty when there is no such key.
  [[nodiscard]] virtual std::vector<RegistryValue> read_values(std::string_view subkey,
                                                               RegistryRoot root) const = 0;
};

// The process environment and the system's registry.
[[nodiscard]] const Environment& process_environment();
[[nodiscard]] Registry& system_registry();

}  // namespace quorvel::install
