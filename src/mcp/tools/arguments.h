// Checking tool arguments: the pre-check that each tool's schema in the catalog declares, the
// typed readers and the mapper that fills a tool's parameter struct with
// them, document references ("space:" + percent-encoded ID) and folder paths.
//
// All failures are INVALID_INPUT. The pre-check names the tool and the argument ("Input
// validation error: ..."); the typed readers say only "Invalid tool arguments".
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"
#include "wire/errors.h"

namespace quorvel::mcp {

[[nodiscard]] wire::CompanionError invalid_arguments();  // "Invalid tool arguments"
// "Input validation error: Invalid arguments for tool <tool>: <argument>: <text>"
[[nodiscard]] wire::CompanionError validation_error(std::string_view tool,
                                                    std::string_view argument,
                                                    std::string_view text);

// Unicode scalar values in valid UTF-8.
[[nodiscard]] std::size_t character_count(std::string_view text);

// A JSON integer literal without sign, fraction or exponent that fits in 64 bits.
[[nodiscard]] std::optional<std::uint64_t> non_negative_integer(const Json& value);

// One check of a tool's pre-check: the argument, what passes, and what its failure shows.
// Built from the tool's schema in the catalog (read_declared_checks), never written by hand.
struct ArgumentCheck {
  enum class Shape : std::uint8_t {
    kString,   // a string of `min` to `max` characters
    kInteger,  // a non-negative integer from `min` to `max`
    kArray,    // an array of `min` to `max` elements, not looked into
    kOneOf,    // a string equal to one of `allowed`
  };
  static constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();

  std::string name;
  Shape shape = Shape::kString;
  bool required = false;
  std::uint64_t min = 0;
  std::uint64_t max = kUnbounded;
  // The text after "<tool>: <argument>: ", bounds written in; none for the plain "Invalid
  // tool arguments".
  std::optional<std::string> failure;
  std::vector<std::string> allowed;

  friend bool operator==(const ArgumentCheck&, const ArgumentCheck&) = default;
};

// The checks that one tool's input schema declares, by the step of the pre-check they run in:
// the document identifier first, then the checks that run for every tool whichever declares
// them (limit and cursor), then the tool's own, each group in schema order.
struct DeclaredChecks {
  std::vector<ArgumentCheck> identifier;
  std::vector<ArgumentCheck> every_tool;
  std::vector<ArgumentCheck> own;
};

// The member of a property schema that declares its check; agents never see it.
inline constexpr std::string_view kPreCheckMember = "x-pre-check";

// Reads the checks that `input_schema` declares and takes their declarations out of it, so
// that what is left is the schema as agents get it. A property is checked when it has an
// "x-pre-check" object:
//   "step":    "identifier" or "every tool"; absent for the tool's own checks;
//   "enforce": the schema keywords checked here (minLength, maxLength, minimum, maximum,
//              minItems, maxItems, enum); a keyword not listed is left to the extension;
//   "failure": the text shown, with "{keyword}" standing for that keyword's bound; absent for
//              the plain "Invalid tool arguments".
// The type comes from the schema's "type", whether it is required from its "required". The
// error names what is wrong with the declaration.
[[nodiscard]] std::expected<DeclaredChecks, std::string> read_declared_checks(Json& input_schema);

// The page size of the listing tools when `limit` is absent.
inline constexpr std::uint64_t kDefaultLimit = 50;

// The page a listing tool is asked for.
struct PageArguments {
  std::uint64_t limit = kDefaultLimit;
  std::optional<std::string> cursor;
};

// The first failed check of `tool`'s arguments, `checks` in their order.
[[nodiscard]] Expected<void> check_arguments(std::string_view tool,
                                             std::span<const ArgumentCheck> checks,
                                             const Json& arguments);

// Typed readers: a missing or mistyped value is "Invalid tool arguments".
[[nodiscard]] Expected<std::string> required_nonempty_string(const Json& arguments,
                                                             const char* name);
[[nodiscard]] Expected<std::string> required_string(const Json& arguments, const char* name);
[[nodiscard]] Expected<std::optional<std::string>> optional_string(const Json& arguments,
                                                                   const char* name);
[[nodiscard]] Expected<std::uint64_t> required_integer(const Json& arguments, const char* name);
[[nodiscard]] Expected<std::optional<std::uint64_t>> optional_integer(const Json& arguments,
                                                                      const char* name);
[[nodiscard]] Expected<std::optional<bool>> optional_boolean(const Json& arguments,
                                                             const char* name);
[[nodiscard]] Expected<std::optional<std::vector<std::string>>> optional_string_array(
    const Json& arguments, const char* name);

// "space:" + percent-encoded ID, or a plain ID. INVALID_INPUT "Invalid Space reference".
[[nodiscard]] Expected<std::string> decode_reference(std::string_view text);
[[nodiscard]] std::string encode_reference(std::string_view id);

// The folder names of a path given to space_document_create; empty for the root.
[[nodiscard]] Expected<std::vector<std::string>> normalize_folder_path(std::string_view path);

// Fills a tool's parameter struct from its arguments object (or a batch item), one value per
// call, in the order of the calls. The first failure is kept; every call after it does
// nothing, so a mapper reads as the list of its arguments and reports the first fault, as
// the tool's documented order has it.
class ArgumentMapper {
 public:
  explicit ArgumentMapper(const Json& arguments) : arguments_(arguments) {}

  void required_nonempty_string(const char* name, std::string& out);
  void required_string(const char* name, std::string& out);
  void optional_string(const char* name, std::optional<std::string>& out);
  void required_integer(const char* name, std::uint64_t& out);
  void optional_integer(const char* name, std::optional<std::uint64_t>& out);
  void optional_boolean(const char* name, std::optional<bool>& out);
  void optional_string_array(const char* name, std::optional<std::vector<std::string>>& out);
  // The document ID that `reference` names ("Invalid Space reference").
  void document_id(const std::string& reference, std::string& out);
  // The document ID named by a required non-empty argument, read and decoded at once.
  void document_reference(const char* name, std::string& out);
  // `limit` (the default when absent) and `cursor`.
  void page(PageArguments& out);
  // "Invalid tool arguments" unless `holds`.
  void require(bool holds);
  void fail(wire::CompanionError error);

  [[nodiscard]] bool ok() const { return !error_.has_value(); }

  // The filled struct, or the first failure.
  template <typename T>
  [[nodiscard]] Expected<T> result(T value) {
    if (error_) return std::unexpected(std::move(*error_));
    return value;
  }

 private:
  template <typename T, typename Read>
  void read(T& out, Read read_value);

  const Json& arguments_;
  std::optional<wire::CompanionError> error_;
};

}  // namespace quorvel::mcp
