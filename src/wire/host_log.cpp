#include "wire/host_log.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/path.h"
#include "platform/platform.h"
#include "text/lossy.h"
#include "text/quoted.h"

namespace quorvel::wire {
namespace {

constexpr std::string_view kProblemMark = "PROBLEM ";

std::string in_directory(std::string_view directory, std::string_view name) {
  return platform::join_path(directory, name, platform::native_path_style());
}

// How much of each file is read, from its end: the whole of a file the host keeps within its
// bound, and no more of one that something else made large.
constexpr std::uint64_t kReadBytes = kHostLogBound + 64 * 1024;
// A shown line is cut after this many bytes; the host's own lines are far shorter.
constexpr std::size_t kShownLineBytes = 400;

// Each whole line of the log in `directory`, oldest first, without its line feed. Each file is
// read as the host writes it: only a regular file, not through a link, and only its tail.
template <typename Visit>
void for_each_line(std::string_view directory, Visit visit) {
  for (const std::string& path : {old_host_log_path(directory), host_log_path(directory)}) {
    const auto text = platform::read_file_tail(path, kReadBytes);
    if (!text) continue;
    std::string_view lines = *text;
    // A tail that starts inside a line starts with the next.
    if (lines.size() == kReadBytes)
      lines.remove_prefix(std::min(lines.size(), lines.find('\n') + 1));
    while (!lines.empty()) {
      const std::size_t end = lines.find('\n');
      // A line cut short by a write in progress is not yet a line.
      if (end == std::string_view::npos) break;
      visit(lines.substr(0, end));
      lines.remove_prefix(end + 1);
    }
  }
}

// A problem line as status shows it: cut to a sensible length, and with what would act on a
// terminal made visible.
std::string shown_problem(std::string_view line) {
  const bool cut = line.size() > kShownLineBytes;
  if (cut) line = line.substr(0, kShownLineBytes);
  std::string shown = text::visible(text::to_text_lossy(line));
  // A character that the cut split shows as one U+FFFD at the end.
  if (cut) shown += " …";
  return shown;
}

}  // namespace

std::string utc_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto milliseconds = floor<std::chrono::milliseconds>(time);
  const auto day = floor<days>(milliseconds);
  const year_month_day date{day};
  const hh_mm_ss clock{milliseconds - day};
  char text[32];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::string host_log_line(std::chrono::system_clock::time_point time, std::uint32_t process_id,
                          bool problem, std::string_view event, std::string_view text) {
  std::string line = utc_timestamp(time);
  line += " [";
  line += std::to_string(process_id);
  line += "] ";
  if (problem) line += kProblemMark;
  line += event;
  line += ": ";
  // The program's own text never holds a line end; should one slip in, it stays one line.
  for (const char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  return line;
}

bool is_problem_line(std::string_view line) {
  const std::size_t close = line.find("] ");
  return close != std::string_view::npos && line.substr(close + 2).starts_with(kProblemMark);
}

std::string log_word(std::string_view value, std::size_t max) {
  if (value.empty() || value.size() > max) return "?";
  for (const char c : value) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) return "?";
  }
  return std::string(value);
}

std::string host_log_path(std::string_view directory) {
  return in_directory(directory, kHostLogName);
}

std::string old_host_log_path(std::string_view directory) {
  return in_directory(directory, kHostLogOldName);
}

std::vector<std::string> recent_host_problems(std::string_view directory, std::size_t count) {
  std::vector<std::string> problems;
  for_each_line(directory, [&](std::string_view line) {
    if (is_problem_line(line)) problems.push_back(shown_problem(line));
  });
  if (problems.size() > count) {
    problems.erase(problems.begin(), problems.end() - static_cast<std::ptrdiff_t>(count));
  }
  return problems;
}

std::string host_start_text(std::string_view version, std::uint32_t process_id,
                            std::string_view profile, std::string_view origin) {
  std::string text = "version ";
  text += version;
  text += ", process ";
  text += std::to_string(process_id);
  text += ", profile ";
  text += profile;
  text += ", origin ";
  text += origin;
  return text;
}

std::optional<std::string> started_host_version(std::string_view directory,
                                                std::uint32_t process_id) {
  std::string mark = "[";
  mark += std::to_string(process_id);
  mark += "] ";
  mark += kStartEvent;
  mark += ": version ";
  std::optional<std::string> version;
  for_each_line(directory, [&](std::string_view line) {
    const std::size_t at = line.find(mark);
    // The mark follows the time, which holds no "[".
    if (at == std::string_view::npos || line.substr(0, at).find('[') != std::string_view::npos)
      return;
    std::string_view rest = line.substr(at + mark.size());
    rest = rest.substr(0, rest.find(','));
    if (const std::string word = log_word(rest); word != "?") version = word;
  });
  return version;
}

}  // namespace quorvel::wire
