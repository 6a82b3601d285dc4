#include "json/compact_scan.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "json/json.h"
#include "json/word_scan.h"
#include "text/utf8.h"

namespace quorvel::json {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The writer's \u escapes: the control characters that have no short escape, in lower case.
bool is_written_unicode_escape(std::string_view digits, std::uint32_t cp) {
  if (cp >= 0x20 || cp == '\b' || cp == '\t' || cp == '\n' || cp == '\f' || cp == '\r') {
    return false;
  }
  for (char c : digits) {
    if (c >= 'A' && c <= 'F') return false;
  }
  return true;
}

// The names of one object seen so far, to find a repeated one. Names are compared as written:
// while the object is compact, every name is in the writer's one form, so equal text is an
// equal name. Wide objects get a hash set, so no input makes the scan quadratic.
class NameSet {
 public:
  explicit NameSet(std::vector<std::string_view>& stack) : stack_(stack), base_(stack.size()) {}
  NameSet(const NameSet&) = delete;
  NameSet& operator=(const NameSet&) = delete;
  ~NameSet() { stack_.resize(base_); }

  // False when the name was there already.
  bool insert(std::string_view name) {
    if (wide_) return wide_->insert(name).second;
    for (std::size_t i = base_; i < stack_.size(); ++i) {
      if (stack_[i] == name) return false;
    }
    stack_.push_back(name);
    if (stack_.size() - base_ > kNarrow) {
      wide_ = std::make_unique<std::unordered_set<std::string_view>>(stack_.begin() + base_,
                                                                     stack_.end());
      stack_.resize(base_);
    }
    return true;
  }

 private:
  static constexpr std::size_t kNarrow = 16;
  std::vector<std::string_view>& stack_;
  const std::size_t base_;
  std::unique_ptr<std::unordered_set<std::string_view>> wide_;
};

// Accepts and refuses exactly what json/reader.cpp does; each step mirrors the reader's.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  CompactScan run() {
    CompactScan scan;
    bool compact = !skip_space();
    bool ok;
    if (p_ != end_ && *p_ == '{') {
      scan.object = true;
      ok = read_object(1, compact, &scan.members);
    } else {
      ok = read(0, compact);
    }
    if (skip_space()) compact = false;
    if (!ok || p_ != end_) return {};
    scan.valid = true;
    scan.compact = compact;
    return scan;
  }

 private:
  // Skips JSON white space; true when there was some.
  bool skip_space() {
    const char* const start = p_;
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    return p_ != start;
  }

  // One value; clears `compact` when it is not in compact form.
  bool read(int depth, bool& compact) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return read_object(depth + 1, compact, nullptr);
      case '[':
        return read_array(depth + 1, compact);
      case '"': {
        bool escaped = false;
        return read_string(compact, escaped);
      }
      case 't':
        return read_literal("true");
      case 'f':
        return read_literal("false");
      case 'n':
        return read_literal("null");
      default:
        if (*p_ == '-' || is_digit(*p_)) return read_number(compact);
        return false;
    }
  }

  bool read_literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  bool read_object(int depth, bool& compact, std::vector<ScannedMember>* members) {
    if (depth > kMaxDepth) return false;
    ++p_;
    bool mine = !skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      compact = compact && mine;
      return true;
    }
    NameSet names(names_);
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      const char* const name_start = p_ + 1;
      bool escaped = false;
      if (!read_string(mine, escaped)) return false;
      const std::string_view name(name_start, static_cast<std::size_t>(p_ - 1 - name_start));
      if (skip_space()) mine = false;
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      if (skip_space()) mine = false;
      const char* const value_start = p_;
      bool value_compact = true;
      if (!read(depth, value_compact)) return false;
      if (members != nullptr) {
        members->push_back({name,
                            {value_start, static_cast<std::size_t>(p_ - value_start)},
                            escaped,
                            value_compact});
      }
      mine = mine && value_compact;
      if (mine && !names.insert(name)) mine = false;
      if (skip_space()) mine = false;
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        compact = compact && mine;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      if (skip_space()) mine = false;
    }
  }

  bool read_array(int depth, bool& compact) {
    if (depth > kMaxDepth) return false;
    ++p_;
    bool mine = !skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      compact = compact && mine;
      return true;
    }
    for (;;) {
      if (!read(depth, mine)) return false;
      if (skip_space()) mine = false;
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        compact = compact && mine;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      if (skip_space()) mine = false;
    }
  }

  // From the opening quote to past the closing one. `escaped` is set by any escape,
  // `compact` cleared by one the writer would not make.
  bool read_string(bool& compact, bool& escaped) {
    ++p_;
    for (;;) {
      p_ = detail::find_special<true>(p_, end_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        escaped = true;
        if (!read_escape(compact)) return false;
      } else if (c < 0x20) {
        return false;
      } else if (!skip_multibyte()) {
        return false;
      }
    }
  }

  // A run of multi-byte characters, checked as the reader checks them; the common two- and
  // three-byte forms without a call.
  bool skip_multibyte() {
    const auto* p = reinterpret_cast<const unsigned char*>(p_);
    const auto* const end = reinterpret_cast<const unsigned char*>(end_);
    while (p != end && *p >= 0x80) {
      const unsigned char b = *p;
      if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
        p += 2;
        continue;
      }
      if (b >= 0xE1 && b <= 0xEC && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
          (p[2] & 0xC0) == 0x80) {
        p += 3;
        continue;
      }
      const std::size_t length = text::utf8_sequence_length(p, end);
      if (length == 0) {
        p_ = reinterpret_cast<const char*>(p);
        return false;
      }
      p += length;
    }
    p_ = reinterpret_cast<const char*>(p);
    return true;
  }

  bool read_hex4(std::uint32_t& value) {
    if (end_ - p_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(*p_++);
      if (digit < 0) return false;
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  bool read_escape(bool& compact) {
    ++p_;
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"':
      case '\\':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return true;
      case '/':
        compact = false;
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    const char* const digits = p_;
    std::uint32_t cp = 0;
    if (!read_hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!read_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return false;
      compact = false;
      return true;
    }
    if (!is_written_unicode_escape(std::string_view(digits, 4), cp)) compact = false;
    return true;
  }

  bool read_digits() {
    if (p_ == end_ || !is_digit(*p_)) return false;
    while (p_ != end_ && is_digit(*p_)) ++p_;
    return true;
  }

  bool read_number(bool& compact) {
    const char* const start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ != end_ && *p_ == '0') {
      ++p_;
    } else if (!read_digits()) {
      return false;
    }
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (!read_digits()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!read_digits()) return false;
    }
    // Integers in 64-bit range come back digit for digit (the grammar has no leading zeros),
    // except "-0", which reads as 0.
    if (integer && negative) {
      std::int64_t value = 0;
      if (std::from_chars(start, p_, value).ec == std::errc()) {
        if (value == 0) compact = false;
        return true;
      }
    } else if (integer) {
      std::uint64_t value = 0;
      if (std::from_chars(start, p_, value).ec == std::errc()) return true;
    }
    // Anything else is a double, as the reader makes it; its text is compact only when the
    // writer would write the same.
    const std::string token(start, p_);
    const double value = std::strtod(token.c_str(), nullptr);
    if (!std::isfinite(value)) return false;
    if (compact) {
      std::string written;
      append_compact(written, Json(value));
      if (written != token) compact = false;
    }
    return true;
  }

  const char* p_;
  const char* const end_;
  std::vector<std::string_view> names_;
};

}  // namespace

CompactScan scan_compact(std::string_view text) {
  return Scanner(text).run();
}

}  // namespace quorvel::json
