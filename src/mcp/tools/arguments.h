// Checking tool arguments: the per-tool pre-check with its formatted messages, the typed
// readers, document references ("space:" + percent-encoded ID) and folder paths.
//
// All failures are INVALID_INPUT. The pre-check names the tool and the argument ("Input
// validation error: ..."); the typed readers say only "Invalid tool arguments".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "wire/errors.h"

namespace quorvel::mcp {

template <typename T>
using Checked = std::expected<T, wire::CompanionError>;

[[nodiscard]] wire::CompanionError invalid_arguments();  // "Invalid tool arguments"
// "Input validation error: Invalid arguments for tool <tool>: <argument>: <text>"
[[nodiscard]] wire::CompanionError validation_error(std::string_view tool,
                                                    std::string_view argument,
                                                    std::string_view text);

// Unicode scalar values in valid UTF-8.
[[nodiscard]] std::size_t character_count(std::string_view text);

// A JSON integer literal without sign, fraction or exponent that fits in 64 bits.
[[nodiscard]] std::optional<std::uint64_t> non_negative_integer(const Json& value);

// The first failed check of `tool`'s arguments, in the documented order, or success.
[[nodiscard]] Checked<void> pre_check(std::string_view tool, const Json& arguments);

// Typed readers: a missing or mistyped value is "Invalid tool arguments".
[[nodiscard]] Checked<std::string> required_nonempty_string(const Json& arguments,
                                                            const char* name);
[[nodiscard]] Checked<std::string> required_string(const Json& arguments, const char* name);
[[nodiscard]] Checked<std::optional<std::string>> optional_string(const Json& arguments,
                                                                  const char* name);
[[nodiscard]] Checked<std::uint64_t> required_integer(const Json& arguments, const char* name);
[[nodiscard]] Checked<std::optional<std::uint64_t>> optional_integer(const Json& arguments,
                                                                     const char* name);
[[nodiscard]] Checked<std::optional<bool>> optional_boolean(const Json& arguments,
                                                            const char* name);
[[nodiscard]] Checked<std::optional<std::vector<std::string>>> optional_string_array(
    const Json& arguments, const char* name);

// "space:" + percent-encoded ID, or a plain ID. INVALID_INPUT "Invalid Space reference".
[[nodiscard]] Checked<std::string> decode_reference(std::string_view text);
[[nodiscard]] std::string encode_reference(std::string_view id);

// The folder names of a path given to space_document_create; empty for the root.
[[nodiscard]] Checked<std::vector<std::string>> normalize_folder_path(std::string_view path);

}  // namespace quorvel::mcp
