// The POSIX side's descriptor owner, its retry after a signal and its write loop.
#include "platform/posix/fd.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/os_error.h"

namespace quorvel::platform::posix {
namespace {

using namespace std::string_literals;

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

// One call of a system function: what it returns and what it leaves in errno.
struct Outcome {
  long result;
  int error;
};

TEST(RetryAfterSignal, CallsAgainOnlyWhileInterrupted) {
  struct Case {
    std::string_view name;
    std::vector<Outcome> outcomes;
    long want;
    int want_errno;
    std::size_t want_calls;
  };
  const Case cases[] = {
      {"success at once", {{5, 0}}, 5, 0, 1},
      {"interrupted twice, then success", {{-1, EINTR}, {-1, EINTR}, {7, 0}}, 7, 0, 3},
      {"interrupted, then a real failure", {{-1, EINTR}, {-1, EIO}}, -1, EIO, 2},
      {"a failure other than a signal", {{-1, EAGAIN}, {3, 0}}, -1, EAGAIN, 1},
      // A success says nothing about errno: a stale EINTR there is no reason to call again.
      {"success with a stale EINTR", {{4, EINTR}, {9, 0}}, 4, EINTR, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<int, std::string>> calls;
    const auto fake = [&](int fd, const char* text) {
      calls.emplace_back(fd, text);
      const Outcome& outcome = c.outcomes.at(calls.size() - 1);
      errno = outcome.error;
      return outcome.result;
    };
    const long got = retry_after_signal(-1, fake, 3, "same");
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(errno, c.want_errno);
    ASSERT_EQ(calls.size(), c.want_calls);
    for (const auto& call : calls) EXPECT_EQ(call, std::make_pair(3, std::string("same")));
  }
}

// A descriptor that takes a few bytes at a time and is interrupted by a signal now and then,
// until it fails for good once `fail_after` bytes are in.
struct FakeDescriptor {
  std::size_t piece = 3;
  std::size_t fail_after = std::string::npos;
  int error = EPIPE;
  mutable std::string written;
  mutable int calls = 0;

  ssize_t operator()(const char* bytes, std::size_t size) const {
    ++calls;
    if (calls % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    if (written.size() >= fail_after) {
      errno = error;
      return -1;
    }
    const std::size_t n = std::min({size, piece, fail_after - written.size()});
    written.append(bytes, n);
    return static_cast<ssize_t>(n);
  }
};

TEST(WriteAllWith, GoesOnAfterShortWritesAndSignals) {
  const std::string data = "a line of bytes\0with a NUL"s;
  const FakeDescriptor descriptor;
  ASSERT_TRUE(write_all_with(data, descriptor).has_value());
  EXPECT_EQ(descriptor.written, data);

  const FakeDescriptor untouched;
  ASSERT_TRUE(write_all_with("", untouched).has_value());
  EXPECT_EQ(untouched.calls, 0);
}

TEST(WriteAllWith, StopsAtTheFirstRealFailure) {
  FakeDescriptor descriptor;
  descriptor.fail_after = 4;
  const auto written = write_all_with("0123456789", descriptor);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code, EPIPE);
  EXPECT_EQ(written.error().message, os_error_message(EPIPE));
  EXPECT_EQ(descriptor.written, "0123");
  // Three bytes, a signal, one byte, a signal, the failure; nothing after it.
  EXPECT_EQ(descriptor.calls, 5);
}

TEST(Fd, ClosesWhatItOwnsExactlyOnce) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int read_end = ends[0];
  const int write_end = ends[1];
  {
    Fd reader(read_end);
    Fd writer(write_end);
    EXPECT_TRUE(reader.valid());

    Fd moved(std::move(reader));
    EXPECT_FALSE(reader.valid());
    EXPECT_EQ(moved.get(), read_end);
    EXPECT_TRUE(is_open(read_end));

    // Taking another descriptor closes the one held before.
    moved = std::move(writer);
    EXPECT_FALSE(is_open(read_end));
    EXPECT_EQ(moved.get(), write_end);
    EXPECT_TRUE(is_open(write_end));
  }
  EXPECT_FALSE(is_open(write_end));
  EXPECT_FALSE(Fd().valid());
}

}  // namespace
}  // namespace quorvel::platform::posix
