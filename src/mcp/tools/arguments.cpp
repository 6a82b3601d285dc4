#include "mcp/tools/arguments.h"

#include <algorithm>
#include <initializer_list>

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

Expected<void> run_check(std::string_view tool, const ArgumentCheck& check, const Json& arguments) {
  const Json* value = member(arguments, check.name.c_str());
  if (value == nullptr ? !check.required : passes(check, *value)) return {};
  if (!check.failure) return std::unexpected(invalid_arguments());
  return std::unexpected(validation_error(tool, check.name, *check.failure));
}

// ---- reading the declared checks

struct Keyword {
  std::string_view name;
  ArgumentCheck::Shape shape;
  bool lower;  // a lower bound, else an upper one
};

constexpr Keyword kBoundKeywords[] = {
    {"minLength", ArgumentCheck::Shape::kString, true},
    {"maxLength", ArgumentCheck::Shape::kString, false},
    {"minimum", ArgumentCheck::Shape::kInteger, true},
    {"maximum", ArgumentCheck::Shape::kInteger, false},
    {"minItems", ArgumentCheck::Shape::kArray, true},
    {"maxItems", ArgumentCheck::Shape::kArray, false},
};

using Declared = std::expected<ArgumentCheck, std::string>;

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

// The failure text with the bounds it names written in.
std::expected<std::string, std::string> fill_in_bounds(const std::string& text,
                                                       const Json& property,
                                                       const std::vector<std::string>& enforced) {
  std::string filled;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string::npos) {
      filled.append(text, at);
      break;
    }
    const std::size_t close = text.find('}', open);
    if (close == std::string::npos) {
      return std::unexpected(std::string("an unclosed { in its failure"));
    }
    filled.append(text, at, open - at);
    const std::string keyword = text.substr(open + 1, close - open - 1);
    if (std::find(enforced.begin(), enforced.end(), keyword) == enforced.end() ||
        keyword == "enum") {
      return std::unexpected(
          joined({"its failure names {", keyword, "}, which it does not enforce"}));
    }
    filled += std::to_string(*non_negative_integer(property[keyword]));
    at = close + 1;
  }
  return filled;
}

Declared read_check(const std::string& name, const Json& property, const Json& annotation,
                    bool required) {
  using Shape = ArgumentCheck::Shape;
  ArgumentCheck check;
  check.name = name;
  check.required = required;
  const auto type = property.find("type");
  if (type == property.end() || !type->is_string()) {
    return std::unexpected(std::string("it has no type"));
  }
  const std::string& type_name = type->get_ref<const std::string&>();
  if (type_name == "string") {
    check.shape = Shape::kString;
  } else if (type_name == "integer") {
    check.shape = Shape::kInteger;
  } else if (type_name == "array") {
    check.shape = Shape::kArray;
  } else {
    return std::unexpected(joined({"a ", type_name, " is not checked before the call"}));
  }

  std::vector<std::string> enforced;
  if (const auto list = annotation.find("enforce"); list != annotation.end()) {
    if (!list->is_array()) return std::unexpected(std::string("its enforce is not a list"));
    for (const Json& keyword : *list) {
      if (!keyword.is_string()) return std::unexpected(std::string("its enforce is not a list"));
      enforced.push_back(keyword.get<std::string>());
    }
  }
  for (const std::string& keyword : enforced) {
    const auto value = property.find(keyword);
    if (value == property.end()) {
      return std::unexpected(
          joined({"it enforces ", keyword, ", which its schema does not declare"}));
    }
    if (keyword == "enum") {
      if (check.shape != Shape::kString || !value->is_array()) {
        return std::unexpected(std::string("its enum is not a list of strings"));
      }
      for (const Json& allowed : *value) {
        if (!allowed.is_string()) {
          return std::unexpected(std::string("its enum is not a list of strings"));
        }
        check.allowed.push_back(allowed.get<std::string>());
      }
      check.shape = Shape::kOneOf;
      continue;
    }
    const Keyword* known = nullptr;
    for (const Keyword& candidate : kBoundKeywords) {
      if (candidate.name == keyword) known = &candidate;
    }
    if (known == nullptr || known->shape != check.shape) {
      return std::unexpected(joined({"it cannot enforce ", keyword, " on a ", type_name}));
    }
    const auto bound = non_negative_integer(*value);
    if (!bound) return std::unexpected(joined({"its ", keyword, " is not a non-negative integer"}));
    (known->lower ? check.min : check.max) = *bound;
  }

  if (const auto failure = annotation.find("failure"); failure != annotation.end()) {
    if (!failure->is_string()) return std::unexpected(std::string("its failure is not a text"));
    auto text = fill_in_bounds(failure->get<std::string>(), property, enforced);
    if (!text) return std::unexpected(std::move(text.error()));
    check.failure = std::move(*text);
  }
  return check;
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

Expected<void> check_arguments(std::string_view tool, std::span<const ArgumentCheck> checks,
                               const Json& arguments) {
  for (const ArgumentCheck& check : checks) {
    if (auto ok = run_check(tool, check, arguments); !ok) return ok;
  }
  return {};
}

std::expected<DeclaredChecks, std::string> read_declared_checks(Json& input_schema) {
  DeclaredChecks declared;
  if (!input_schema.is_object()) return declared;
  const auto properties = input_schema.find("properties");
  if (properties == input_schema.end() || !properties->is_object()) return declared;
  const auto required_list = input_schema.find("required");
  const auto is_required = [&](const std::string& name) {
    if (required_list == input_schema.end() || !required_list->is_array()) return false;
    return std::find(required_list->begin(), required_list->end(), Json(name)) !=
           required_list->end();
  };
  for (auto& [name, property] : properties->items()) {
    if (!property.is_object()) continue;
    const auto found = property.find(std::string(kPreCheckMember));
    if (found == property.end()) continue;
    const Json annotation = std::move(*found);
    property.erase(found);
    const auto wrong = [&name](const std::string& why) {
      return std::unexpected(joined({name, ": ", why}));
    };
    if (!annotation.is_object()) return wrong("its x-pre-check is not an object");
    std::vector<ArgumentCheck>* group = &declared.own;
    if (const auto step = annotation.find("step"); step != annotation.end()) {
      if (*step == "identifier") {
        group = &declared.identifier;
      } else if (*step == "every tool") {
        group = &declared.every_tool;
      } else {
        return wrong("its step is neither \"identifier\" nor \"every tool\"");
      }
    }
    auto check = read_check(name, property, annotation, is_required(name));
    if (!check) return wrong(std::move(check.error()));
    group->push_back(std::move(*check));
  }
  return declared;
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
