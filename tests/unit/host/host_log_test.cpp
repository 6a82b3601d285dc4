#include "host/host_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvel::host {
namespace {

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
  const std::string current = read("host.log");  // empty when the last line rotated it
  const std::string old = read("host.log.1");
  EXPECT_LE(current.size(), 1000u);
  EXPECT_GT(old.size(), 1000u);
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
