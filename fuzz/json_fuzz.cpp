// The JSON parser with its nesting limit, against the library's own validator: what we accept
// is valid JSON no deeper than the limit, what we refuse is invalid, too deep, or starts with
// a byte-order mark; and every accepted value survives both writers unchanged.
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "json/json.h"
#include "support/check.h"
#include "support/input.h"
#include "text/utf8.h"

namespace {

using quorvel::Json;

// The deepest nesting of arrays and objects, counted by the library's event parser, which
// builds nothing. It also notes a name repeated within one object: the later member's value
// replaces the earlier one, so the value can then be shallower than its text.
class DepthCounter final : public nlohmann::json_sax<Json> {
 public:
  int deepest = 0;
  bool repeated_name = false;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    names_.emplace_back();
    return open();
  }
  bool key(string_t& name) override {
    if (!names_.back().insert(name).second) repeated_name = true;
    return true;
  }
  bool end_object() override {
    names_.pop_back();
    return close();
  }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool open() {
    deepest = std::max(deepest, ++depth_);
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  std::vector<std::set<std::string>> names_;  // of each object still open
};

// A number too large for a double parses as infinity, which JSON cannot write: it comes out
// as null. Only such values may change on the way round.
bool has_non_finite(const Json& value) {
  if (value.is_number_float()) return !std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const Json& element : value) {
      if (has_non_finite(element)) return true;
    }
  }
  return false;
}

int value_depth(const Json& value) {
  int deepest = 0;
  if (value.is_structured()) {
    for (const Json& element : value) deepest = std::max(deepest, value_depth(element));
    return deepest + 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view text = fuzz::as_text(data, size);
  const auto parsed = json::parse(text);

  DepthCounter counter;
  // The library stops at a NUL byte as if the text ended there; JSON text never holds one.
  const bool library_accepts = text.find('\0') == std::string_view::npos &&
                               Json::sax_parse(text.begin(), text.end(), &counter,
                                               nlohmann::detail::input_format_t::json, true, false);
  const bool bom = text.starts_with("\xEF\xBB\xBF");

  if (!parsed) {
    // Refused: invalid for the library too, unless too deep or behind a byte-order mark.
    FUZZ_CHECK(!library_accepts || bom || counter.deepest > json::kMaxDepth);
    return 0;
  }
  FUZZ_CHECK(library_accepts && !bom);
  FUZZ_CHECK(counter.deepest <= json::kMaxDepth);
  if (counter.repeated_name) {
    FUZZ_CHECK(value_depth(*parsed) <= counter.deepest);
  } else {
    FUZZ_CHECK(value_depth(*parsed) == counter.deepest);
  }

  const std::string compact = json::write_compact(*parsed);
  FUZZ_CHECK(text::is_valid_utf8(compact));
  FUZZ_CHECK(compact.find('\n') == std::string::npos);
  if (has_non_finite(*parsed)) return 0;
  const auto again = json::parse(compact);
  FUZZ_CHECK(again.has_value() && *again == *parsed);
  FUZZ_CHECK(json::write_compact(*again) == compact);
  const auto pretty = json::parse(json::write_pretty(*parsed));
  FUZZ_CHECK(pretty.has_value() && *pretty == *parsed);
  return 0;
}
