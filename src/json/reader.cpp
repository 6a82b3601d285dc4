#include "json/reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "json/word_scan.h"
#include "text/utf8.h"

namespace quorvel::json {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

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

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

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
        if (*p_ == '-' || is_digit(*p_)) return read_number(out);
        return fail("unexpected character");
    }
  }

  bool read_literal(std::string_view word, Json value, Json& out) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word) {
      return fail("invalid literal");
    }
    p_ += word.size();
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

  // From the opening quote; the bytes between escapes are copied in runs.
  bool read_string(std::string& out) {
    ++p_;
    const char* run = p_;
    for (;;) {
      p_ = detail::find_special<true>(p_, end_);
      if (p_ == end_) return fail("unterminated string");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, static_cast<std::size_t>(p_ - run));
        ++p_;
        return true;
      }
      if (c == '\\') {
        out.append(run, static_cast<std::size_t>(p_ - run));
        if (!read_escape(out)) return false;
        run = p_;
      } else if (c < 0x20) {
        return fail("control character in a string");
      } else {
        // Text in other scripts comes in runs of multi-byte characters: check the whole run
        // before looking for the next special byte.
        do {
          const std::size_t length =
              text::utf8_sequence_length(reinterpret_cast<const unsigned char*>(p_),
                                         reinterpret_cast<const unsigned char*>(end_));
          if (length == 0) return fail("invalid UTF-8 in a string");
          p_ += length;
        } while (p_ != end_ && static_cast<unsigned char>(*p_) >= 0x80);
      }
    }
  }

  bool read_hex4(std::uint32_t& value) {
    if (end_ - p_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  bool read_escape(std::string& out) {
    ++p_;
    if (p_ == end_) return fail("unterminated string");
    switch (*p_++) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return fail("invalid escape");
    }
    std::uint32_t cp = 0;
    if (!read_hex4(cp)) return fail("invalid \\u escape");
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("unpaired surrogate");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("unpaired surrogate");
      p_ += 2;
      if (!read_hex4(low)) return fail("invalid \\u escape");
      if (low < 0xDC00 || low > 0xDFFF) return fail("unpaired surrogate");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    text::append_utf8(out, static_cast<char32_t>(cp));
    return true;
  }

  bool read_digits() {
    if (p_ == end_ || !is_digit(*p_)) return false;
    while (p_ != end_ && is_digit(*p_)) ++p_;
    return true;
  }

  bool read_number(Json& out) {
    const char* const start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ != end_ && *p_ == '0') {
      ++p_;
    } else if (!read_digits()) {
      return fail("invalid number");
    }
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (!read_digits()) return fail("invalid number");
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!read_digits()) return fail("invalid number");
    }
    // Like the library: integers keep their sign's type while they fit in 64 bits.
    if (integer && negative) {
      std::int64_t value = 0;
      if (std::from_chars(start, p_, value).ec == std::errc()) {
        out = value;
        return true;
      }
    } else if (integer) {
      std::uint64_t value = 0;
      if (std::from_chars(start, p_, value).ec == std::errc()) {
        out = value;
        return true;
      }
    }
    const std::string token(start, p_);
    const double value = std::strtod(token.c_str(), nullptr);
    if (!std::isfinite(value)) return fail("number out of range");
    out = value;
    return true;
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
