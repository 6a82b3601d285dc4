#include "output.h"

#include <unistd.h>

#include <mutex>

#include "child.h"
#include "text/utf8.h"

namespace quorvel::sandbox {
namespace {

std::mutex& output_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void log_line(std::string_view text) {
  const std::string line = "quorvel-sandbox: " + std::string(text) + "\n";
  std::lock_guard lock(output_mutex());
  (void)write_all(STDERR_FILENO, line);
}

void say(std::string_view text) {
  std::lock_guard lock(output_mutex());
  (void)write_all(STDOUT_FILENO, text);
}

std::string brief(const Json& value, std::size_t limit) {
  std::string text = json::write_compact(value);
  if (text.size() <= limit) return text;
  const std::size_t cut = text::utf8_cut(text, limit);
  return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace quorvel::sandbox
