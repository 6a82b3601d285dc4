// The registration options and the quoted form. Arguments are the input's NUL-separated
// pieces (the command line hands over valid UTF-8 only). The parse either yields options that
// match the arguments pair by pair or one of the documented messages; the quoted form of any
// text reads back to that text and shows no raw control character.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "install/options.h"
#include "support/check.h"
#include "support/input.h"
#include "text/quoted.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace {

// The text a quoted form stands for; nullopt when it is not one.
std::optional<std::string> unquote(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  quoted = quoted.substr(1, quoted.size() - 2);
  std::string text;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i == quoted.size()) return std::nullopt;
    switch (quoted[i]) {
      case '"':
        text += '"';
        break;
      case '\\':
        text += '\\';
        break;
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      case 'n':
        text += '\n';
        break;
      case '0':
        text += '\0';
        break;
      case 'u': {
        const std::size_t close = quoted.find('}', i);
        if (i + 1 >= quoted.size() || quoted[i + 1] != '{' || close == std::string_view::npos) {
          return std::nullopt;
        }
        const std::string_view hex = quoted.substr(i + 2, close - i - 2);
        if (hex.empty() || hex.size() > 6 || (hex.size() > 1 && hex[0] == '0')) return std::nullopt;
        std::uint32_t value = 0;
        for (const char h : hex) {
          if (h >= '0' && h <= '9') {
            value = value * 16 + static_cast<std::uint32_t>(h - '0');
          } else if (h >= 'a' && h <= 'f') {
            value = value * 16 + static_cast<std::uint32_t>(h - 'a' + 10);
          } else {
            return std::nullopt;
          }
        }
        quorvel::text::append_utf8(text, static_cast<char32_t>(value));
        i = close;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return text;
}

void check_quoted(std::string_view value) {
  const std::string quoted = quorvel::text::quoted(value);
  FUZZ_CHECK(quorvel::text::is_valid_utf8(quoted));
  for (const char c : quoted) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
  }
  const auto back = unquote(quoted);
  FUZZ_CHECK(back.has_value() && *back == value);
}

bool is_documented_error(const std::string& message) {
  constexpr std::string_view kUnsupported = "unsupported browser \"";
  constexpr std::string_view kUse = "\"; use chrome, edge, brave, chromium or all";
  if (message == "--extension-id needs a value" || message == "--browser needs a value" ||
      message == "--scope needs a value" || message == "no browser selected" ||
      message.starts_with("unknown option ")) {
    return true;
  }
  if (message.starts_with("unsupported scope \"") && message.ends_with("\"; use user or machine")) {
    return true;
  }
  return message.starts_with(kUnsupported) && message.ends_with(kUse) &&
         message.find('\n') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  std::vector<std::string> args;
  for (const std::string_view piece : fuzz::split_all(fuzz::as_text(data, size), '\0')) {
    if (!text::is_valid_utf8(piece)) return 0;
    args.emplace_back(piece);
    check_quoted(piece);
  }

  const auto options = install::parse_host_options(args);
  if (!options) {
    FUZZ_CHECK(is_documented_error(options.error()));
    return 0;
  }
  std::vector<std::string> ids;
  bool browser_given = false;
  bool machine = false;
  FUZZ_CHECK(args.size() % 2 == 0);
  for (std::size_t i = 0; i < args.size(); i += 2) {
    FUZZ_CHECK(args[i] == "--extension-id" || args[i] == "--browser" || args[i] == "--scope");
    if (args[i] == "--scope") FUZZ_CHECK(args[i + 1] == "user" || args[i + 1] == "machine");
    if (args[i] == "--scope") machine = args[i + 1] == "machine";
    if (args[i] == "--extension-id" && args[i + 1].find(',') == std::string::npos) {
      ids.push_back(args[i + 1]);
    } else if (args[i] == "--extension-id") {
      // A list: its non-empty trimmed pieces.
      for (const std::string_view piece : fuzz::split_all(args[i + 1], ',')) {
        const std::string_view id = quorvel::text::trim_white_space(piece);
        if (!id.empty()) ids.emplace_back(id);
      }
    }
    browser_given |= args[i] == "--browser";
  }
  FUZZ_CHECK(options->extension_ids == ids);
  FUZZ_CHECK(options->browsers.has_value() == browser_given);
  FUZZ_CHECK((options->scope == install::Scope::kMachine) == machine);
  if (options->browsers) {
    const auto& rows = *options->browsers;
    FUZZ_CHECK(!rows.empty() && rows.size() <= install::kSupportedBrowsers.size());
    for (std::size_t a = 0; a < rows.size(); ++a) {
      for (std::size_t b = a + 1; b < rows.size(); ++b) FUZZ_CHECK(!(rows[a] == rows[b]));
    }
  }
  return 0;
}
