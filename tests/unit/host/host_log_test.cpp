#include "host/host_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace quorvel::host {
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

// ---- the writer

using namespace std::chrono_literals;

class HostLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("host-log-writer-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override {
    std::filesystem::permissions(directory_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(directory_);
  }

  std::string read(const char* name) const {
    std::ifstream in(directory_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path directory_;
};

TEST_F(HostLogTest, WritesEachLineOnceInOrder) {
  HostLog log(directory_.string());
  log.info("start", "version 1");
  log.problem("endpoint", "held");
  log.info("end", "bye");
  log.flush(5s);
  const std::string text = read("host.log");
  const std::string pid = "[" + std::to_string(::getpid()) + "] ";
  EXPECT_NE(text.find(pid + "start: version 1\n"), std::string::npos) << text;
  EXPECT_LT(text.find("start:"), text.find(pid + "PROBLEM endpoint: held\n"));
  EXPECT_LT(text.find("PROBLEM endpoint"), text.find(pid + "end: bye\n"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST_F(HostLogTest, RotatesPastItsBoundKeepingOneOldFile) {
  HostLog log(directory_.string(), 1000);
  for (int i = 0; i < 60; ++i) {
    log.info("request", "number " + std::to_string(i));
    log.flush(5s);  // one line per write, as a quiet host writes them
  }
  const std::string current = read("host.log");
  const std::string old = read("host.log.1");
  // Rotated before a line would pass the bound: neither file passes it. (The last 512 bytes
  // are kept for the line that would say the log stopped.)
  EXPECT_LE(current.size(), 1000u);
  EXPECT_LE(old.size(), 1000u - 512u);
  EXPECT_GT(old.size(), 400u);
  EXPECT_FALSE(std::filesystem::exists(directory_ / "host.log.2"));
  // Nothing between the two files was lost: read together they end with the newest lines in
  // order, up to the last one.
  std::vector<int> numbers;
  const std::string both = old + current;
  for (std::size_t at = both.find("number "); at != std::string::npos;
       at = both.find("number ", at + 1)) {
    numbers.push_back(std::stoi(both.substr(at + 7)));
  }
  ASSERT_GE(numbers.size(), 10u);
  EXPECT_EQ(numbers.back(), 59);
  for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
}

TEST_F(HostLogTest, ABurstInOneWriteKeepsTheBoundToo) {
  HostLog log(directory_.string(), 4096);
  // Thousands of lines queued at once reach the writer as one batch.
  for (int i = 0; i < 3000; ++i) log.info("request", "number " + std::to_string(i));
  log.flush(5s);
  EXPECT_LE(read("host.log").size(), 4096u);
  EXPECT_LE(read("host.log.1").size(), 4096u);
  EXPECT_NE(read("host.log").find("number 2999\n"), std::string::npos);
}

TEST_F(HostLogTest, ARotationThatFailsStopsTheLogAndSaysSoOnce) {
  // A folder in host.log.1's place: the rename fails, as on Windows while another program
  // holds host.log open without delete sharing.
  std::filesystem::create_directories(directory_ / "host.log.1" / "x");
  HostLog log(directory_.string(), 2000);
  for (int i = 0; i < 200; ++i) {
    log.info("request", "number " + std::to_string(i));
    log.flush(5s);
  }
  const std::string stopped = read("host.log");
  EXPECT_LE(stopped.size(), 2000u);
  EXPECT_EQ(stopped.find("PROBLEM log: stopped writing"), stopped.rfind("PROBLEM log: stopped"));
  EXPECT_TRUE(stopped.ends_with("; trying again with each new line\n")) << stopped;

  // Once the rename works again, the log goes on and says what it missed.
  std::filesystem::remove_all(directory_ / "host.log.1");
  log.info("request", "number 200");
  log.flush(5s);
  const std::string resumed = read("host.log");
  EXPECT_NE(resumed.find("PROBLEM log: "), std::string::npos) << resumed;
  EXPECT_NE(resumed.find(" lines were not written while host.log could not be rotated\n"),
            std::string::npos)
      << resumed;
  EXPECT_TRUE(resumed.ends_with("request: number 200\n")) << resumed;
  EXPECT_EQ(read("host.log.1"), stopped);
}

TEST_F(HostLogTest, RepeatedProblemsAreCountedAndTheOthersKept) {
  HostLog log(directory_.string(), 4096);
  log.problem("end", "the real one");
  // A flood of one kind (only the IDs and numbers differ) and a second kind among it.
  for (int i = 0; i < 5500; ++i) {
    log.problem("bridge", "closed connection " + std::to_string(i) + ": line of " +
                              std::to_string(i * 7) + " bytes");
    if (i == 2000) log.problem("frame", "a malformed message from the extension");
  }
  log.info("request", "m 0123456789ABCDEF, ok");  // other lines are never counted
  log.info("request", "m 0123456789ABCDEF, ok");
  log.flush(5s);
  const std::string text = read("host.log");
  EXPECT_FALSE(std::filesystem::exists(directory_ / "host.log.1"));
  EXPECT_NE(text.find("PROBLEM end: the real one\n"), std::string::npos) << text;
  EXPECT_NE(text.find("PROBLEM bridge: closed connection 0: line of 0 bytes\n"), std::string::npos);
  EXPECT_EQ(text.find("closed connection 1:"), std::string::npos);
  EXPECT_NE(text.find("PROBLEM frame: a malformed message from the extension\n"),
            std::string::npos);
  EXPECT_NE(text.find("PROBLEM bridge: … and 5499 more like it\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("PROBLEM frame: … and"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
}

TEST_F(HostLogTest, ARepeatWindowEndsOnItsOwn) {
  HostLog log(directory_.string(), 4096, 100ms);
  log.problem("bridge", "closed connection 1");
  log.problem("bridge", "closed connection 2");
  // The count comes when the window ends, with no further line to bring it.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (read("host.log").find("… and 1 more like it") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  log.problem("bridge", "closed connection 3");
  log.flush(5s);
  const std::string text = read("host.log");
  const std::string pid = "[" + std::to_string(::getpid()) + "] PROBLEM bridge: ";
  EXPECT_NE(text.find(pid + "closed connection 1\n"), std::string::npos) << text;
  EXPECT_LT(text.find("closed connection 1\n"), text.find(pid + "… and 1 more like it\n"));
  EXPECT_LT(text.find("… and 1 more like it\n"), text.find(pid + "closed connection 3\n"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST_F(HostLogTest, ALogThatCannotBeWrittenNeitherStopsNorBlocks) {
  if (::geteuid() == 0) {
    // Root writes through permissions: use a path whose folder is a file instead.
    std::ofstream(directory_ / "file") << "x";
  }
  std::filesystem::permissions(
      directory_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const std::string target =
      ::geteuid() == 0 ? (directory_ / "file").string() : directory_.string();
  HostLog log(target);
  // More lines than the queue holds: the surplus is counted and dropped, never waited for.
  for (int i = 0; i < 10000; ++i) log.info("request", "number " + std::to_string(i));
  log.flush(5s);
  log.problem("end", "still here");
  log.flush(5s);
  EXPECT_FALSE(std::filesystem::exists(directory_ / "host.log"));
}

TEST_F(HostLogTest, WithoutADirectoryNothingIsWritten) {
  HostLog log;
  log.problem("endpoint", "held");
  log.flush(1s);
  EXPECT_TRUE(std::filesystem::is_empty(directory_));
}

}  // namespace
}  // namespace quorvel::host
