// The folder path normaliser: every name it returns is non-empty, trimmed, free of "/", and not
// "." or ".."; joining the names and normalising again gives the same names.
#include <cstdint>
#include <string>

#include "mcp/tools/arguments.h"
#include "support/check.h"
#include "support/input.h"
#include "text/utf8.h"
#include "text/white_space.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view path = fuzz::as_text(data, size);
  // Paths arrive as JSON strings, which are always valid UTF-8.
  if (!text::is_valid_utf8(path)) return 0;

  const auto names = mcp::normalize_folder_path(path);
  if (!names) {
    FUZZ_CHECK(names.error().code == quorvel::wire::ErrorCode::kInvalidInput);
    return 0;
  }
  std::string joined;
  for (const std::string& name : *names) {
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    FUZZ_CHECK(name.find('/') == std::string::npos);
    FUZZ_CHECK(text::trim_white_space(name) == name);
    FUZZ_CHECK(path.find(name) != std::string_view::npos);
    if (!joined.empty()) joined += '/';
    joined += name;
  }
  const auto again = mcp::normalize_folder_path(joined);
  FUZZ_CHECK(again.has_value() && *again == *names);
  return 0;
}
