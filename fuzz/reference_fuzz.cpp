// The document reference decoder: a plain ID passes unchanged, a "space:" reference decodes
// to valid UTF-8 or fails, and encoding then decoding gives back any UTF-8 ID.
#include <cstdint>

#include "mcp/tools/arguments.h"
#include "support/check.h"
#include "support/input.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view text = fuzz::as_text(data, size);

  const auto decoded = mcp::decode_reference(text);
  if (!text.starts_with("space:")) {
    FUZZ_CHECK(decoded.has_value() && *decoded == text);
  } else if (decoded) {
    FUZZ_CHECK(text::is_valid_utf8(*decoded));
    FUZZ_CHECK(decoded->size() <= text.size() - 6);
  } else {
    FUZZ_CHECK(decoded.error().code == quorvel::wire::ErrorCode::kInvalidInput);
    FUZZ_CHECK(decoded.error().message == "Invalid Space reference");
  }

  // The input taken as an ID.
  const std::string reference = mcp::encode_reference(text);
  FUZZ_CHECK(reference.starts_with("space:"));
  for (const char c : std::string_view(reference).substr(6)) {
    FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F);
  }
  const auto back = mcp::decode_reference(reference);
  FUZZ_CHECK(back.has_value() == text::is_valid_utf8(text));
  if (back) FUZZ_CHECK(*back == text);
  return 0;
}
