#include "json/grammar.h"

#include "text/utf8.h"

namespace quorvel::json::detail {

std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  return text::utf8_sequence_length(p, end);
}

}  // namespace quorvel::json::detail
