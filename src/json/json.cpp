#include "json/json.h"

#include <cstddef>

namespace quorvel::json {
namespace {

// The depth of the deepest array or object in `text`, ignoring brackets inside strings.
// Stops counting once `limit` is passed. Malformed text only needs a value that does not
// crash: the parser will refuse it anyway.
int nesting_depth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > limit) return deepest;
        }
        break;
      case ']':
      case '}': --depth; break;
      default: break;
    }
  }
  return deepest;
}

}  // namespace

std::expected<Json, std::string> parse(std::string_view text) {
  // The library skips a leading byte-order mark; JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("byte-order mark before the value");
  if (nesting_depth(text, kMaxDepth) > kMaxDepth) {
    return std::unexpected("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

void append_compact(std::string& out, const Json& value) {
  // Every string this program holds is valid UTF-8 (input is validated before parsing), so
  // the replacement handler never fires; it only keeps the writer from throwing.
  out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string write_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string write_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quorvel::json
