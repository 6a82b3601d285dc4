#include "ids/extension_id.h"

#include <algorithm>

namespace quorvel::ids {

bool is_extension_id(std::string_view id) {
  return id.size() == 32 && std::ranges::all_of(id, [](char c) { return c >= 'a' && c <= 'p'; });
}

std::string extension_origin(std::string_view id) {
  std::string origin(kExtensionOriginPrefix);
  origin += id;
  origin += '/';
  return origin;
}

std::optional<std::string_view> extension_id_of_origin(std::string_view origin) {
  if (!origin.starts_with(kExtensionOriginPrefix) || !origin.ends_with('/')) return std::nullopt;
  const std::string_view id = origin.substr(kExtensionOriginPrefix.size(),
                                            origin.size() - kExtensionOriginPrefix.size() - 1);
  if (!is_extension_id(id)) return std::nullopt;
  return id;
}

}  // namespace quorvel::ids
