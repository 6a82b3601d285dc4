#include "json/compact_scan.h"

#include <memory>
#include <string>
#include <unordered_set>

#include "json/grammar.h"
#include "json/json.h"

namespace quorvel::json {
namespace {

// The writer's escapes: the short ones but \/, and \u in lower case only for the control
// characters that have no short one.
bool is_written_escape(const detail::Escape& escape) {
  if (escape.text.size() == 2) return escape.code_point != '/';
  const char32_t cp = escape.code_point;
  if (cp >= 0x20 || cp == '\b' || cp == '\t' || cp == '\n' || cp == '\f' || cp == '\r')
    return false;
  for (const char c : escape.text.substr(2)) {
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

// Accepts and refuses exactly what json/reader.cpp does: the tokens are grammar.h's, and the
// structure around them is walked as the reader walks it.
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
  bool skip_space() { return detail::skip_space(p_, end_); }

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
        if (*p_ == '-' || detail::is_digit(*p_)) return read_number(compact);
        return false;
    }
  }

  bool read_literal(std::string_view word) { return detail::skip_literal(p_, end_, word); }

  bool read_object(int depth, bool& compact, std::vector<ScannedMember>* members) {
    if (depth > kMaxDepth) return false;
    bool mine = true;
    if (opens_empty('}', compact, mine)) return true;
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
      if (const Step step = after_item('}', mine); step != Step::kNext) {
        compact = compact && mine;
        return step == Step::kEnd;
      }
    }
  }

  bool read_array(int depth, bool& compact) {
    if (depth > kMaxDepth) return false;
    bool mine = true;
    if (opens_empty(']', compact, mine)) return true;
    for (;;) {
      if (!read(depth, mine)) return false;
      if (const Step step = after_item(']', mine); step != Step::kNext) {
        compact = compact && mine;
        return step == Step::kEnd;
      }
    }
  }

  // Past a container's opening bracket: true when it closes at once (`close` read past,
  // `compact` updated); else false, with `mine` saying whether the space so far is the writer's.
  bool opens_empty(char close, bool& compact, bool& mine) {
    ++p_;
    mine = !skip_space();
    if (p_ == end_ || *p_ != close) return false;
    ++p_;
    compact = compact && mine;
    return true;
  }

  // What follows a member or an element: the container's end (`close`, read past), a comma
  // (read past, and the space after it), or anything else, a fault. Space where the writer
  // puts none clears `mine`.
  enum class Step { kEnd, kNext, kFault };
  Step after_item(char close, bool& mine) {
    if (skip_space()) mine = false;
    if (p_ == end_) return Step::kFault;
    if (*p_ == close) {
      ++p_;
      return Step::kEnd;
    }
    if (*p_ != ',') return Step::kFault;
    ++p_;
    if (skip_space()) mine = false;
    return Step::kNext;
  }

  // `escaped` is set by any escape, `compact` cleared by one the writer would not make.
  bool read_string(bool& compact, bool& escaped) {
    struct Sink {
      bool& compact;
      bool& escaped;
      void plain(const char*, const char*) {}
      void escape(const detail::Escape& escape) {
        escaped = true;
        if (!is_written_escape(escape)) compact = false;
      }
    } sink{compact, escaped};
    return detail::read_string(p_, end_, sink) == detail::TokenError::kNone;
  }

  bool read_number(bool& compact) {
    const char* const start = p_;
    detail::Number number;
    if (detail::read_number(p_, end_, number) != detail::TokenError::kNone) return false;
    switch (number.kind) {
      case detail::NumberKind::kUnsigned:
        // Integers in 64-bit range come back digit for digit (the grammar has no leading
        // zeros), except "-0", which reads as 0.
        return true;
      case detail::NumberKind::kSigned:
        if (number.signed_value == 0) compact = false;
        return true;
      case detail::NumberKind::kDouble:
        break;
    }
    // A double's text is compact only when the writer would write the same.
    if (compact) {
      std::string written;
      append_compact(written, Json(number.double_value));
      if (written != std::string_view(start, static_cast<std::size_t>(p_ - start))) {
        compact = false;
      }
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
