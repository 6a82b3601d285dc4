#include "json/json.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "json/reader.h"
#include "json/word_scan.h"
#include "text/hex.h"
#include "text/utf8.h"

namespace quorvel::json {

std::expected<Json, std::string> parse(std::string_view text) {
  // The library skips a leading byte-order mark; JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("byte-order mark before the value");
  return read_value(text, kMaxDepth);
}

namespace {

// What the library's writer does with a value this writer leaves to it: floating-point
// numbers (its shortest round-trip form) and binary values.
void append_by_library(std::string& out, const Json& value) {
  nlohmann::detail::serializer<Json> writer(
      nlohmann::detail::output_adapter<char, std::string>(out), ' ',
      Json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
}

void append_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer: {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>()).ptr;
      out.append(digits, end);
      return;
    }
    case Json::value_t::number_unsigned: {
      char digits[24];
      const auto end =
          std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>()).ptr;
      out.append(digits, end);
      return;
    }
    case Json::value_t::string:
      append_quoted(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : value.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        append_value(out, element);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_quoted(out, name);
        out += ':';
        append_value(out, member);
      }
      out += '}';
      return;
    }
    case Json::value_t::number_float:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      append_by_library(out, value);
      return;
  }
}

}  // namespace

void append_compact(std::string& out, const Json& value) {
  // Straight into `out`, and strings a word at a time: the answers that carry a document are
  // large. The bytes are the library's compact form (checked by the unit tests).
  append_value(out, value);
}

std::string write_compact(const Json& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

namespace {

// The body of a JSON string: the runs between escapes copied whole.
void append_escaped(std::string& out, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* run = p;  // start of the bytes not yet copied
  for (;;) {
    p = detail::find_special<false>(p, end);
    if (p == end) break;
    out.append(run, static_cast<std::size_t>(p - run));
    const auto c = static_cast<unsigned char>(*p++);
    run = p;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        text::append_hex(out, c, 2);
    }
  }
  out.append(run, static_cast<std::size_t>(end - run));
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  // Text that is not UTF-8 is left to the library's writer, which replaces what it cannot
  // take; everything this program writes is UTF-8, so that path is only a safeguard.
  if (!text::is_valid_utf8(text)) {
    append_by_library(out, Json(std::string(text)));
    return;
  }
  append_quoted_utf8(out, text);
}

void append_quoted_utf8(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  append_escaped(out, text);
  out += '"';
}

std::string write_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quorvel::json
