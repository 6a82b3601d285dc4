#include "json/reader.h"

#include <string>

#include "json/grammar.h"
#include "text/utf8.h"

namespace quorvel::json {
namespace {

class Reader {
 public:
  Reader(std::string_view text, int max_depth)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        max_depth_(max_depth) {}

  std::expected<Json, std::string> run() {
    Json value;
    skip_space();
    if (!read(value, 0)) return std::unexpected(error_);
    skip_space();
    // Nothing may follow the value: not even a NUL byte, which the library takes for the end
    // of the text, so that "{}\0junk" is not a message.
    if (p_ != end_) {
      fail("unexpected text after the value");
      return std::unexpected(error_);
    }
    return value;
  }

 private:
  bool fail(const char* what) {
    error_ = std::string(what) + " at byte " + std::to_string(p_ - begin_);
    return false;
  }

  void skip_space() { detail::skip_space(p_, end_); }

  // Reads one value into `out`, replacing what is there (a repeated member name reads into
  // the member it already has). `depth` counts the arrays and objects around it.
  bool read(Json& out, int depth) {
    if (p_ == end_) return fail("unexpected end of input");
    switch (*p_) {
      case '{':
        return read_object(out, depth + 1);
      case '[':
        return read_array(out, depth + 1);
      case '"': {
        std::string text;
        if (!read_string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        return read_literal("true", true, out);
      case 'f':
        return read_literal("false", false, out);
      case 'n':
        return read_literal("null", nullptr, out);
      default:
        if (*p_ == '-' || detail::is_digit(*p_)) return read_number(out);
        return fail("unexpected character");
    }
  }

  bool read_literal(std::string_view word, Json value, Json& out) {
    if (!detail::skip_literal(p_, end_, word)) return fail("invalid literal");
    out = std::move(value);
    return true;
  }

  bool read_object(Json& out, int depth) {
    if (depth > max_depth_) return fail("nesting too deep");
    ++p_;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      if (p_ == end_ || *p_ != '"') return fail("expected a member name");
      std::string name;
      if (!read_string(name)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return fail("expected ':'");
      ++p_;
      skip_space();
      if (!read(members[std::move(name)], depth)) return false;
      skip_space();
      if (p_ == end_) return fail("unexpected end of input");
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return fail("expected ',' or '}'");
      ++p_;
      skip_space();
    }
  }

  bool read_array(Json& out, int depth) {
    if (depth > max_depth_) return fail("nesting too deep");
    ++p_;
    out = Json::array();
    auto& elements = out.get_ref<Json::array_t&>();
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      elements.emplace_back();
      if (!read(elements.back(), depth)) return false;
      skip_space();
      if (p_ == end_) return fail("unexpected end of input");
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return fail("expected ',' or ']'");
      ++p_;
      skip_space();
    }
  }

  // The bytes between escapes are copied in runs.
  bool read_string(std::string& out) {
    struct Sink {
      std::string& out;
      void plain(const char* begin, const char* end) {
        out.append(begin, static_cast<std::size_t>(end - begin));
      }
      void escape(const detail::Escape& escape) {
        if (escape.code_point < 0x80) {
          out += static_cast<char>(escape.code_point);
        } else {
          text::append_utf8(out, escape.code_point);
        }
      }
    } sink{out};
    return check(detail::read_string(p_, end_, sink));
  }

  bool read_number(Json& out) {
    detail::Number number;
    if (!check(detail::read_number(p_, end_, number))) return false;
    switch (number.kind) {
      case detail::NumberKind::kUnsigned:
        out = number.unsigned_value;
        break;
      case detail::NumberKind::kSigned:
        out = number.signed_value;
        break;
      case detail::NumberKind::kDouble:
        out = number.double_value;
        break;
    }
    return true;
  }

  bool check(detail::TokenError error) {
    switch (error) {
      case detail::TokenError::kNone:
        return true;
      case detail::TokenError::kUnterminatedString:
        return fail("unterminated string");
      case detail::TokenError::kControlCharacter:
        return fail("control character in a string");
      case detail::TokenError::kInvalidUtf8:
        return fail("invalid UTF-8 in a string");
      case detail::TokenError::kInvalidEscape:
        return fail("invalid escape");
      case detail::TokenError::kInvalidUnicodeEscape:
        return fail("invalid \\u escape");
      case detail::TokenError::kUnpairedSurrogate:
        return fail("unpaired surrogate");
      case detail::TokenError::kInvalidNumber:
        return fail("invalid number");
      case detail::TokenError::kNumberOutOfRange:
        return fail("number out of range");
    }
    return fail("invalid token");
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  const int max_depth_;
  std::string error_;
};

}  // namespace

std::expected<Json, std::string> read_value(std::string_view text, int max_depth) {
  return Reader(text, max_depth).run();
}

}  // namespace quorvel::json
