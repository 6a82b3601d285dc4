#include "mcp/tools/arguments.h"

#include "text/hex.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quorvel::mcp {

using wire::CompanionError;
using wire::ErrorCode;

namespace {

const Json* member(const Json& arguments, const char* name) {
  const auto it = arguments.find(name);
  return it == arguments.end() ? nullptr : &*it;
}

bool passes(const ArgumentCheck& check, const Json& value) {
  using Shape = ArgumentCheck::Shape;
  switch (check.shape) {
    case Shape::kString: {
      if (!value.is_string()) return false;
      const std::size_t count = character_count(value.get_ref<const std::string&>());
      return count >= check.min && count <= check.max;
    }
    case Shape::kInteger: {
      const auto n = non_negative_integer(value);
      return n && *n >= check.min && *n <= check.max;
    }
    case Shape::kArray:
      return value.is_array() && value.size() >= check.min && value.size() <= check.max;
    case Shape::kOneOf:
      if (!value.is_string()) return false;
      for (std::string_view candidate : check.allowed) {
        if (value.get_ref<const std::string&>() == candidate) return true;
      }
      return false;
  }
  return false;
}

// The failure text with the check's own bounds in it, so that each bound is written once.
std::string failure_text(const ArgumentCheck& check) {
  std::string text(check.failure);
  for (const auto& [mark, bound] : {std::pair{std::string_view("{min}"), check.min},
                                    std::pair{std::string_view("{max}"), check.max}}) {
    if (const std::size_t at = text.find(mark); at != std::string::npos) {
      text.replace(at, mark.size(), std::to_string(bound));
    }
  }
  return text;
}

Expected<void> run_check(std::string_view tool, const ArgumentCheck& check, const Json& arguments) {
  const Json* value = member(arguments, check.name);
  if (value == nullptr ? !check.required : passes(check, *value)) return {};
  if (check.failure.empty()) return std::unexpected(invalid_arguments());
  return std::unexpected(validation_error(tool, check.name, failure_text(check)));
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
  std::string message(wire::kArgumentCheckPrefix);
  message += ": Invalid arguments for tool ";
  message += tool;
  message += ": ";
  message += argument;
  message += ": ";
  message += text;
  CompanionError error(ErrorCode::kInvalidInput, std::move(message));
  error.argument_check = true;
  return error;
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

Expected<void> check_arguments(std::string_view tool, const ArgumentCheck* identifier,
                               std::span<const ArgumentCheck> checks, const Json& arguments) {
  if (identifier != nullptr) {
    if (auto ok = run_check(tool, *identifier, arguments); !ok) return ok;
  }
  for (const ArgumentCheck* check : {&kLimitCheck, &kCursorCheck}) {
    if (auto ok = run_check(tool, *check, arguments); !ok) return ok;
  }
  for (const ArgumentCheck& check : checks) {
    if (auto ok = run_check(tool, check, arguments); !ok) return ok;
  }
  return {};
}

Expected<std::string> required_nonempty_string(const Json& arguments, const char* name) {
  const Json* value = member(arguments, name);
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) {
    return std::unexpected(invalid_arguments());
  }
  return value->get<std::string>();
}

Expected<std::string> required_string(const Json& arguments, const char* name) {
  const Json* value = member(arguments, name);
  if (value == nullptr || !value->is_string()) return std::unexpected(invalid_arguments());
  return value->get<std::string>();
}

Expected<std::optional<std::string>> optional_string(const Json& arguments, const char* name) {
  const Json* value = member(arguments, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return std::unexpected(invalid_arguments());
  return value->get<std::string>();
}

Expected<std::uint64_t> required_integer(const Json& arguments, const char* name) {
  const Json* value = member(arguments, name);
  if (value == nullptr) return std::unexpected(invalid_arguments());
  const auto n = non_negative_integer(*value);
  if (!n) return std::unexpected(invalid_arguments());
  return *n;
}

Expected<std::optional<std::uint64_t>> optional_integer(const Json& arguments, const char* name) {
  const Json* value = member(arguments, name);
  if (value == nullptr) return std::nullopt;
  const auto n = non_negative_integer(*value);
  if (!n) return std::unexpected(invalid_arguments());
  return *n;
}

Expected<std::optional<bool>> optional_boolean(const Json& arguments, const char* name) {
  const Json* value = member(arguments, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) return std::unexpected(invalid_arguments());
  return value->get<bool>();
}

Expected<std::optional<std::vector<std::string>>> optional_string_array(const Json& arguments,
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

Expected<std::string> decode_reference(std::string_view text) {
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
    const int high = i + 1 < encoded.size() ? text::hex_digit_value(encoded[i + 1]) : -1;
    const int low = i + 2 < encoded.size() ? text::hex_digit_value(encoded[i + 2]) : -1;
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
  std::string reference = "space:";
  reference.reserve(reference.size() + id.size());
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(byte)) {
      reference += c;
    } else {
      reference += '%';
      text::append_hex(reference, byte, 2, text::kUpperHexDigits);
    }
  }
  return reference;
}

Expected<std::vector<std::string>> normalize_folder_path(std::string_view path) {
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

template <typename T, typename Read>
void ArgumentMapper::read(T& out, Read read_value) {
  if (error_) return;
  auto value = read_value(arguments_);
  if (!value) {
    error_ = std::move(value.error());
    return;
  }
  out = std::move(*value);
}

void ArgumentMapper::required_nonempty_string(const char* name, std::string& out) {
  read(out, [name](const Json& a) { return mcp::required_nonempty_string(a, name); });
}

void ArgumentMapper::required_string(const char* name, std::string& out) {
  read(out, [name](const Json& a) { return mcp::required_string(a, name); });
}

void ArgumentMapper::optional_string(const char* name, std::optional<std::string>& out) {
  read(out, [name](const Json& a) { return mcp::optional_string(a, name); });
}

void ArgumentMapper::required_integer(const char* name, std::uint64_t& out) {
  read(out, [name](const Json& a) { return mcp::required_integer(a, name); });
}

void ArgumentMapper::optional_integer(const char* name, std::optional<std::uint64_t>& out) {
  read(out, [name](const Json& a) { return mcp::optional_integer(a, name); });
}

void ArgumentMapper::optional_boolean(const char* name, std::optional<bool>& out) {
  read(out, [name](const Json& a) { return mcp::optional_boolean(a, name); });
}

void ArgumentMapper::optional_string_array(const char* name,
                                           std::optional<std::vector<std::string>>& out) {
  read(out, [name](const Json& a) { return mcp::optional_string_array(a, name); });
}

void ArgumentMapper::document_id(const std::string& reference, std::string& out) {
  read(out, [&reference](const Json&) { return decode_reference(reference); });
}

void ArgumentMapper::document_reference(const char* name, std::string& out) {
  std::string reference;
  required_nonempty_string(name, reference);
  document_id(reference, out);
}

void ArgumentMapper::page(PageArguments& out) {
  std::optional<std::uint64_t> limit;
  optional_integer("limit", limit);
  out.limit = limit.value_or(kDefaultLimit);
  optional_string("cursor", out.cursor);
}

void ArgumentMapper::require(bool holds) {
  if (!holds) fail(invalid_arguments());
}

void ArgumentMapper::fail(CompanionError error) {
  if (!error_) error_ = std::move(error);
}

}  // namespace quorvel::mcp
