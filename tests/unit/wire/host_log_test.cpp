#include "wire/host_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorvel::wire {
namespace {

using namespace std::chrono;

TEST(HostLogFormat, LinesAndTheirProblemMark) {
  const system_clock::time_point time = sys_days{2026y / 12 / 17} + 7h + 43min + 57s + 123ms;
  EXPECT_EQ(utc_timestamp(time), "2026-12-17T07:43:57.123Z");
  EXPECT_EQ(utc_timestamp(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");

  const std::string info = host_log_line(time, 4242, false, "start", "version 1");
  EXPECT_EQ(info, "2026-12-17T07:43:57.123Z [4242] start: version 1\n");
  EXPECT_FALSE(is_problem_line(info));
  const std::string problem = host_log_line(time, 7, true, "endpoint", "held\nby\rsomeone");
  EXPECT_EQ(problem, "2026-12-17T07:43:57.123Z [7] PROBLEM endpoint: held by someone\n");
  EXPECT_TRUE(is_problem_line(problem));
  // The mark counts only in its place, not in the text.
  EXPECT_FALSE(is_problem_line(host_log_line(time, 7, false, "request", "PROBLEM x")));
}

TEST(HostLogFormat, WordsFromPeersArePlainOrHidden) {
  const std::pair<std::string, std::string> cases[] = {
      {"readReviewDocument", "readReviewDocument"},
      {"EXTENSION_OFFLINE", "EXTENSION_OFFLINE"},
      {"1.2.3-beta", "1.2.3-beta"},
      {"", "?"},
      {"two words", "?"},
      {"line\nbreak", "?"},
      {"\xc3\xa9t\xc3\xa9", "?"},
      {std::string(65, 'a'), "?"},
      {std::string(64, 'a'), std::string(64, 'a')},
  };
  for (const auto& [value, shown] : cases) EXPECT_EQ(log_word(value), shown) << value;
  EXPECT_EQ(log_word("12345", 4), "?");
}

TEST(HostLogFormat, RecentProblemsComeFromBothFilesOldestFirst) {
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("host-log-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  EXPECT_TRUE(recent_host_problems(directory.string(), 5).empty());  // no log yet

  const auto line = [](int n, bool problem) {
    return host_log_line(system_clock::time_point{} + seconds(n), 1, problem, "e",
                         std::to_string(n));
  };
  std::ofstream(directory / "host.log.1") << line(1, true) << line(2, false) << line(3, true);
  // The last line is still being written: it has no line feed yet.
  std::ofstream(directory / "host.log") << line(4, false) << line(5, true) << line(6, true)
                                        << "1970-01-01T00:00:07.000Z [1] PROBLEM e: 7";
  const auto texts = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) out.push_back(l.substr(l.rfind(' ') + 1));
    return out;
  };
  EXPECT_EQ(texts(recent_host_problems(directory.string(), 5)),
            (std::vector<std::string>{"1", "3", "5", "6"}));
  EXPECT_EQ(texts(recent_host_problems(directory.string(), 2)),
            (std::vector<std::string>{"5", "6"}));
  EXPECT_EQ(recent_host_problems(directory.string(), 1).front(),
            "1970-01-01T00:00:06.000Z [1] PROBLEM e: 6");
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace quorvel::wire
