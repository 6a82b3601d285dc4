// One pass over JSON text that says, without building a value, whether json::parse accepts it
// and which parts of it are already in compact form, so that a message can be passed on as the
// bytes it came in rather than parsed and written again.
//
// A span is compact when it is exactly what append_compact writes for the value parsed from
// it: no white space, only the writer's escapes (\" \\ \b \t \n \f \r, and \u00xx in lower case
// for the other control characters), numbers in the writer's own form, and no object with a
// repeated member name (the reader keeps the first position and the last value, so the text
// would not come back). Pure; callable from any thread.
#pragma once

#include <string_view>
#include <vector>

namespace quorvel::json {

// One member of the top-level object, pointing into the scanned text.
struct ScannedMember {
  std::string_view name;   // between its quotes, as written (escapes not undone)
  std::string_view value;  // the value's text, without white space around it
  bool name_escaped;       // the name holds a backslash escape
  bool value_compact;      // append_compact(parse(value)) == value
};

struct CompactScan {
  bool valid = false;    // json::parse accepts the text
  bool object = false;   // the value is an object; then `members` lists its members in order
  bool compact = false;  // the whole text is in compact form
  std::vector<ScannedMember> members;
};

[[nodiscard]] CompactScan scan_compact(std::string_view text);

}  // namespace quorvel::json
