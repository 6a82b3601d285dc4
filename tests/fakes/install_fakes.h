// Made-up environments, registries and registration rules for the registration tests, and a
// scratch folder on the real file system.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "install/environment.h"
#include "install/rules.h"

namespace quorvel::install::fakes {

// A fresh folder, removed with everything in it at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-unit-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

class FakeEnvironment final : public Environment {
 public:
  FakeEnvironment() = default;
  FakeEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values)
      : values_(values) {}
  std::optional<std::string> get(std::string_view name) const override {
    const auto found = values_.find(std::string(name));
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }
  std::map<std::string, std::string> values_;
};

// Keys are the sub-key as given, prefixed by "HKLM\\" or "HKLM32\\" outside the per-user hive.
class FakeRegistry final : public Registry {
 public:
  static std::string place(std::string_view subkey, RegistryRoot root) {
    if (root.hive == RegistryHive::kCurrentUser) return std::string(subkey);
    return (root.view == RegistryView::k32 ? "HKLM32\\" : "HKLM\\") + std::string(subkey);
  }
  bool key_exists(std::string_view subkey, RegistryRoot root = {}) const override {
    return keys.contains(place(subkey, root));
  }
  std::optional<std::string> read_default(std::string_view subkey,
                                          RegistryRoot root = {}) const override {
    const auto found = values.find(place(subkey, root));
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  std::expected<void, std::string> write_default(std::string_view subkey, std::string_view value,
                                                 RegistryRoot root = {}) override {
    if (!write_error.empty()) return std::unexpected(write_error);
    keys.insert(place(subkey, root));
    values[place(subkey, root)] = value;
    return {};
  }
  std::expected<void, std::string> delete_tree(std::string_view subkey,
                                               RegistryRoot root = {}) override {
    if (!delete_error.empty()) return std::unexpected(delete_error);
    keys.erase(place(subkey, root));
    values.erase(place(subkey, root));
    return {};
  }
  std::vector<RegistryValue> read_values(std::string_view subkey,
                                         RegistryRoot root = {}) const override {
    const auto found = named.find(place(subkey, root));
    if (found == named.end()) return {};
    return found->second;
  }
  // A named value; its key comes into being with it.
  void set_value(std::string_view subkey, RegistryRoot root, RegistryValue value) {
    keys.insert(place(subkey, root));
    named[place(subkey, root)].push_back(std::move(value));
  }

  std::set<std::string> keys;
  std::map<std::string, std::string> values;
  std::map<std::string, std::vector<RegistryValue>> named;
  std::string write_error;   // when set, every write fails with it
  std::string delete_error;  // when set, every deletion fails with it
};

// Registration rules over plain maps; the manifest path is a real file in a scratch folder.
class FakeRules final : public RegistrationRules {
 public:
  explicit FakeRules(std::string manifest) : manifest_(std::move(manifest)) {}

  bool is_browser_installed(const BrowserSpec& spec) const override {
    return installed.contains(std::string(spec.id));
  }
  Scope scope() const override { return scope_; }
  MessagingPolicies read_policies(const BrowserSpec& spec) const override {
    const auto found = policies.find(std::string(spec.id));
    if (found == policies.end()) return {};
    return found->second;
  }
  std::optional<std::string> unusable_reason(const BrowserSpec& spec) const override {
    const auto found = unusable.find(std::string(spec.id));
    if (found == unusable.end()) return std::nullopt;
    return found->second;
  }
  std::string manifest_path() const override { return manifest_; }
  std::string registration_key(const BrowserSpec& spec) const override {
    return "key/" + std::string(spec.id);
  }
  std::optional<std::string> read_registration(std::string_view key) const override {
    ++reads;
    const auto found = registrations.find(std::string(key));
    if (found == registrations.end()) return std::nullopt;
    return found->second;
  }
  std::expected<void, std::string> write_registration(std::string_view key,
                                                      const std::string& manifest) override {
    if (const auto failure = write_failures.find(std::string(key));
        failure != write_failures.end()) {
      return std::unexpected(failure->second);
    }
    registrations[std::string(key)] = manifest;
    return {};
  }
  std::expected<void, std::string> delete_registration(std::string_view key) override {
    deleted.insert(std::string(key));
    if (!delete_error.empty()) {
      if (!delete_keeps_value) registrations.erase(std::string(key));
      return std::unexpected(delete_error);
    }
    registrations.erase(std::string(key));
    return {};
  }

  std::set<std::string> installed;
  std::map<std::string, MessagingPolicies> policies;  // browser id -> its policies
  Scope scope_ = Scope::kUser;
  std::map<std::string, std::string> unusable;  // browser id -> reason, for installed ones
  std::map<std::string, std::string> registrations;
  std::map<std::string, std::string> write_failures;  // key -> error text
  std::set<std::string> deleted;                      // every key a deletion was tried on
  std::string delete_error;
  bool delete_keeps_value = true;  // a failed deletion leaves the value readable
  mutable int reads = 0;

 private:
  std::string manifest_;
};

}  // namespace quorvel::install::fakes
