#include "mcp/tools/arguments.h"

#include <array>

#include "text/utf8.h"
#include "text/white_space.h"

namespace quorvel::mcp {

using wire::CompanionError;
using wire::ErrorCode;

namespace {

constexpr std::string_view kIdentifierText = "Too small: expected string to have >=1 characters";
constexpr std::array<std::string_view, 6> kAuthors{"tavrick",  "claude", "codex",
                                                   "deepseek", "glm",    "agent"};
constexpr std::array<std::string_view, 5> kSuggestionStatuses{"all", "pending", "accepted",
                                                              "rejected", "conflicted"};

const Json* member(const Json& arguments, const char* name) {
  const auto it = arguments.find(name);
  return it == arguments.end() ? nullptr : &*it;
}

bool is_string_within(const Json* value, std::size_t min, std::size_t max) {
  if (value == nullptr || !value->is_string()) return false;
  const std::size_t count = character_count(value->get_ref<const std::string&>());
  return count >= min && count <= max;
}

template <std::size_t N>
bool is_one_of(const Json* value, const std::array<std::string_view, N>& allowed) {
  if (value == nullptr || !value->is_string()) return false;
  const std::string& text = value->get_ref<const std::string&>();
  for (std::string_view candidate : allowed) {
    if (text == candidate) return true;
  }
  return false;
}

// One optional argument: absent passes, otherwise `passes` decides.
template <typename Check>
Checked<void> optional_check(std::string_view tool, const Json& arguments, const char* name,
                             std::string_view text, Check passes) {
  const Json* value = member(arguments, name);
  if (value == nullptr || passes(value)) return {};
  return std::unexpected(validation_error(tool, name, text));
}

Checked<void> plain_enum_check(const Json& arguments, const char* name, bool ok_when_absent,
                               bool (*passes)(const Json*)) {
  const Json* value = member(arguments, name);
  if ((value == nullptr && ok_when_absent) || (value != nullptr && passes(value))) return {};
  return std::unexpected(invalid_arguments());
}

Checked<void> own_checks(std::string_view tool, const Json& arguments) {
  const auto integer = [](const Json* v) { return non_negative_integer(*v).has_value(); };
  const auto string_up_to = [](std::size_t max) {
    return [max](const Json* v) { return is_string_within(v, 0, max); };
  };
  if (tool == "space_suggest") {
    for (const char* name : {"from", "to"}) {
      const Json* value = member(arguments, name);
      if (value == nullptr || !integer(value)) {
        return std::unexpected(validation_error(tool, name, "expected a non-negative integer"));
      }
    }
    if (auto ok = optional_check(tool, arguments, "explanation",
                                 "expected a string of at most 200 characters", string_up_to(200));
        !ok) {
      return ok;
    }
    return plain_enum_check(arguments, "author", true,
                            [](const Json* v) { return is_one_of(v, kAuthors); });
  }
  if (tool == "space_comment_list") {
    if (auto ok = optional_check(tool, arguments, "commentIds",
                                 "expected an array of at most 100 strings",
                                 [](const Json* v) { return v->is_array() && v->size() <= 100; });
        !ok) {
      return ok;
    }
    return optional_check(tool, arguments, "status", "expected a string of at most 40 characters",
                          string_up_to(40));
  }
  if (tool == "space_document_create") {
    return optional_check(tool, arguments, "path", "expected a string of at most 1000 characters",
                          string_up_to(1000));
  }
  if (tool == "space_suggestion_list") {
    return plain_enum_check(arguments, "status", true,
                            [](const Json* v) { return is_one_of(v, kSuggestionStatuses); });
  }
  if (tool == "space_document_find") {
    if (!is_string_within(member(arguments, "query"), 1, 1000)) {
      return std::unexpected(validation_error(
          tool, "query", "expected a non-empty string of at most 1000 characters"));
    }
    return {};
  }
  if (tool == "space_suggest_batch") {
    const Json* suggestions = member(arguments, "suggestions");
    if (suggestions == nullptr || !suggestions->is_array() || suggestions->empty() ||
        suggestions->size() > 50) {
      return std::unexpected(
          validation_error(tool, "suggestions", "expected an array of 1 to 50 items"));
    }
  }
  return {};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' ||
         c == ')';
}

}  // namespace

CompanionError invalid_arguments() {
  return CompanionError(ErrorCode::kInvalidInput, "Invalid tool arguments");
}

CompanionError validation_error(std::string_view tool, std::string_view argument,
                                std::string_view text) {
  std::string message = "Input validation error: Invalid arguments for tool ";
  message += tool;
  message += ": ";
  message += argument;
  message += ": ";
  message += text;
  return CompanionError(ErrorCode::kInvalidInput, std::move(message));
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::optional<std::uint64_t> non_negative_integer(const Json& value) {
  // The parser types a literal without sign, fraction or exponent that fits 64 bits as
  // unsigned; everything else ("-0", 5.0, 1e2, 2^64) is another type.
  if (!value.is_number_unsigned()) return std::nullopt;
  return value.get<std::uint64_t>();
}

Checked<void> pre_check(std::string_view tool, const Json& arguments) {
  if (tool == "space_suggest" || tool == "space_comment_list" || tool == "space_document_find" ||
      tool == "space_suggest_batch" || tool == "space_suggestion_list") {
    if (!is_string_within(member(arguments, "docId"), 1, 200)) {
      return std::unexpected(validation_error(tool, "docId", kIdentifierText));
    }
  } else if (tool == "space_document_read") {
    const Json* id = member(arguments, "id");
    if (id == nullptr || !id->is_string() || id->get_ref<const std::string&>().empty()) {
      return std::unexpected(validation_error(tool, "id", kIdentifierText));
    }
  }
  if (auto ok = optional_check(tool, arguments, "limit", "expected an integer between 1 and 100",
                               [](const Json* v) {
                                 const auto n = non_negative_integer(*v);
                                 return n && *n >= 1 && *n <= 100;
                               });
      !ok) {
    return ok;
  }
  if (auto ok = optional_check(tool, arguments, "cursor", "expected a string of at most 1000",
                               [](const Json* v) { return is_string_within(v, 0, 1000); });
      !ok) {
    return ok;
  }
  return own_checks(tool, arguments);
}

Checked<std::string> required_nonempty_string(const Json& arguments, const char* name) {
  const Json* value = member(arguments, name);
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) {
    return std::unexpected(invalid_arguments());
  }
  return value->get<std::string>();
}

Checked<std::string> required_string(const Json& arguments, const char* name) {
  const Json* value = member(arguments, name);
  if (value == nullptr || !value->is_string()) return std::unexpected(invalid_arguments());
  return value->get<std::string>();
}

Checked<std::optional<std::string>> optional_string(const Json& arguments, const char* name) {
  const Json* value = member(arguments, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return std::unexpected(invalid_arguments());
  return value->get<std::string>();
}

Checked<std::uint64_t> required_integer(const Json& arguments, const char* name) {
  const Json* value = member(arguments, name);
  if (value == nullptr) return std::unexpected(invalid_arguments());
  const auto n = non_negative_integer(*value);
  if (!n) return std::unexpected(invalid_arguments());
  return *n;
}

Checked<std::optional<std::uint64_t>> optional_integer(const Json& arguments, const char* name) {
  const Json* value = member(arguments, name);
  if (value == nullptr) return std::nullopt;
  const auto n = non_negative_integer(*value);
  if (!n) return std::unexpected(invalid_arguments());
  return *n;
}

Checked<std::optional<bool>> optional_boolean(const Json& arguments, const char* name) {
  const Json* value = member(arguments, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) return std::unexpected(invalid_arguments());
  return value->get<bool>();
}

Checked<std::optional<std::vector<std::string>>> optional_string_array(const Json& arguments,
                                                                       const char* name) {
  const Json* value = member(arguments, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_array()) return std::unexpected(invalid_arguments());
  std::vector<std::string> strings;
  strings.reserve(value->size());
  for (const Json& element : *value) {
    if (!element.is_string()) return std::unexpected(invalid_arguments());
    strings.push_back(element.get<std::string>());
  }
  return strings;
}

Checked<std::string> decode_reference(std::string_view text) {
  constexpr std::string_view kPrefix = "space:";
  if (!text.starts_with(kPrefix)) return std::string(text);
  const std::string_view encoded = text.substr(kPrefix.size());
  std::string decoded;
  decoded.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      decoded += encoded[i];
      continue;
    }
    const int high = i + 1 < encoded.size() ? hex_value(encoded[i + 1]) : -1;
    const int low = i + 2 < encoded.size() ? hex_value(encoded[i + 2]) : -1;
    if (high < 0 || low < 0) {
      return std::unexpected(CompanionError(ErrorCode::kInvalidInput, "Invalid Space reference"));
    }
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!text::is_valid_utf8(decoded)) {
    return std::unexpected(CompanionError(ErrorCode::kInvalidInput, "Invalid Space reference"));
  }
  return decoded;
}

std::string encode_reference(std::string_view id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string reference = "space:";
  reference.reserve(reference.size() + id.size());
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(byte)) {
      reference += c;
    } else {
      reference += '%';
      reference += kHex[byte >> 4];
      reference += kHex[byte & 0x0F];
    }
  }
  return reference;
}

Checked<std::vector<std::string>> normalize_folder_path(std::string_view path) {
  std::string_view trimmed = text::trim_white_space(path);
  while (trimmed.starts_with('/')) trimmed.remove_prefix(1);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::vector<std::string> names;
  if (trimmed.empty()) return names;
  for (;;) {
    const std::size_t slash = trimmed.find('/');
    const std::string_view name = text::trim_white_space(trimmed.substr(0, slash));
    if (name.empty() || name == "." || name == "..") return std::unexpected(invalid_arguments());
    names.emplace_back(name);
    if (slash == std::string_view::npos) return names;
    trimmed.remove_prefix(slash + 1);
  }
}

}  // namespace quorvel::mcp
