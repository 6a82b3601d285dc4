// Extension IDs and the origins built from them: the one rule that the host's origin argument,
// the registration options and the manifests the program reads back all follow.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::ids {

inline constexpr std::string_view kExtensionOriginPrefix = "chrome-extension://";

// 32 letters from "a" to "p", nothing else.
[[nodiscard]] bool is_extension_id(std::string_view id);

// "chrome-extension://<id>/".
[[nodiscard]] std::string extension_origin(std::string_view id);

// The ID of an origin of exactly that form (a valid ID between the prefix and the final "/");
// nullopt for anything else.
[[nodiscard]] std::optional<std::string_view> extension_id_of_origin(std::string_view origin);

}  // namespace quorvel::ids
