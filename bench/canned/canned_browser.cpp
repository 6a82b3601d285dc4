// canned-browser: a browser and extension for the benchmarks that answer with prepared bytes,
// so that a tool call through it costs our three processes and little else.
//
// It starts `COMPANION host ORIGIN` as a browser does (the extension's origin as the argument,
// frames of a 32-bit little-endian length and JSON over the host's standard streams, the
// handshake first) and answers every request the host forwards. The first time a read request
// is seen, its answer is built by the sandbox's own extension code over the documents of DIR,
// so its bytes are the ones the sandbox would send; every later request with the same method
// and arguments gets those bytes again under its own ID, which costs this process a lookup and
// a write, as the floor's relay-browser pays. Any other request is answered by the extension
// code each time.
//
//   canned-browser COMPANION DIR
//
// Standard output: the documents, listed as the sandbox lists them, then "ready HOST_PID" once
// the host has accepted the handshake. When its standard input ends it closes the host's, and
// ends with the host.
//
// Threading: the main thread reads the host's frames and writes the answers; a second thread
// waits for the end of standard input. One lock covers each frame written and the close.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "console.h"
#include "extension.h"
#include "json/json.h"
#include "loader.h"
#include "wire/errors.h"
#include "wire/frame_codec.h"

extern char** environ;

namespace {

using quorvel::Json;
using quorvel::sandbox::Extension;

constexpr char kOrigin[] = "chrome-extension://aaaabbbbccccddddeeeeffffgggghhhh/";
constexpr char kHandshakeId[] = "canned-handshake";
constexpr std::string_view kIdStart = R"({"id":")";
// Methods whose answer depends only on their arguments while nobody edits the space.
constexpr std::string_view kReadMethods[] = {"readReviewDocument", "readInstructions",
                                             "getTreeSnapshot", "listSuggestions"};

bool read_all(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The frames to the host's standard input.
class ToHost {
 public:
  explicit ToHost(int fd) : fd_(fd) {}

  // One frame whose body is the concatenation of `parts` (at most seven).
  bool send(std::initializer_list<std::string_view> parts) {
    std::array<iovec, 8> pieces{};
    if (parts.size() >= pieces.size()) return false;
    std::size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    const auto length = quorvel::wire::encode_frame_length(static_cast<std::uint32_t>(size));
    std::size_t count = 0;
    pieces[count++] = {const_cast<char*>(length.data()), length.size()};
    for (const std::string_view part : parts)
      pieces[count++] = {const_cast<char*>(part.data()), part.size()};
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return false;
    iovec* next = pieces.data();
    while (count > 0) {
      const ssize_t n = ::writev(fd_, next, static_cast<int>(count));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      // Past the pieces written whole, into the one written in part.
      for (auto left = static_cast<std::size_t>(n); left > 0;) {
        const std::size_t taken = std::min(left, next->iov_len);
        next->iov_base = static_cast<char*>(next->iov_base) + taken;
        next->iov_len -= taken;
        left -= taken;
        if (next->iov_len == 0) {
          ++next;
          --count;
        }
      }
    }
    return true;
  }

  void close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::mutex mutex_;
  int fd_;
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

// The answer to a request, as the sandbox's browser writes it: {"id", "result"} or
// {"id", "error": {"code", "message"}}, compact.
std::string answer_text(Extension& extension, const Json& request) {
  const Json id = request.value("id", Json());
  const Json method = request.value("method", Json(""));
  const auto outcome = extension.answer(method.is_string() ? method.get<std::string>() : "",
                                        request.value("args", Json()));
  const auto error = [&](quorvel::wire::ErrorCode code, const std::string& message) {
    return Json{{"id", id},
                {"error", {{"code", quorvel::wire::error_code_name(code)}, {"message", message}}}};
  };
  Json frame = outcome ? Json{{"id", id}, {"result", *outcome}}
                       : error(outcome.error().code, outcome.error().message);
  std::string text = quorvel::json::write_compact(frame);
  if (text.size() > quorvel::wire::kMaxFrameBytes) {
    text = quorvel::json::write_compact(
        error(quorvel::wire::ErrorCode::kResultTooLarge,
              "The answer exceeds the 1,048,576 bytes of a Native Messaging message."));
  }
  return text;
}

int serve(const char* companion, const char* folder) {
  auto space = quorvel::sandbox::load_space(
      folder, [](const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); });
  if (!space) {
    std::fprintf(stderr, "canned-browser: %s\n", space.error().c_str());
    return 1;
  }
  Extension extension(std::move(*space));
  const std::string listing =
      extension.with_space([](auto& s) { return quorvel::sandbox::document_listing(s); });

  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(companion), const_cast<char*>("host"),
                  const_cast<char*>(kOrigin), nullptr};
  pid_t host = -1;
  const int spawned = ::posix_spawn(&host, companion, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) {
    std::fprintf(stderr, "canned-browser: cannot start %s: %s\n", companion,
                 std::strerror(spawned));
    return 1;
  }
  // The thread below may still use it while the process ends, so it is never destroyed.
  ToHost& to_host = *new ToHost(in[1]);
  const int from_host = out[0];

  std::string handshake = R"({"id":")" + std::string(kHandshakeId) +
                          R"(","method":"ping","payload":{"minSupportedProtocolVersion":1,)"
                          R"("maxSupportedProtocolVersion":1,"extensionVersion":"canned"}})";
  to_host.send({handshake});
  std::thread([&to_host] {
    char rest[256];
    while (::read(STDIN_FILENO, rest, sizeof rest) > 0) {
    }
    to_host.close();
  }).detach();

  // The bytes after the request's ID -> the bytes after the answer's ID.
  std::unordered_map<std::string, std::string, StringHash, std::equal_to<>> canned;
  std::string body;
  for (;;) {
    quorvel::wire::FrameLength length;
    if (!read_all(from_host, length.data(), length.size())) break;
    body.resize(quorvel::wire::decode_frame_length(std::string_view(length.data(), length.size())));
    if (!read_all(from_host, body.data(), body.size())) break;

    const std::size_t id_end =
        body.starts_with(kIdStart) ? body.find('"', kIdStart.size()) : std::string::npos;
    const std::string_view id =
        id_end == std::string::npos
            ? std::string_view()
            : std::string_view(body).substr(kIdStart.size(), id_end - kIdStart.size());
    if (!id.empty() && id.find('\\') == std::string_view::npos) {
      const auto found = canned.find(std::string_view(body).substr(id_end));
      if (found != canned.end()) {
        to_host.send({kIdStart, id, found->second});
        continue;
      }
    }

    const auto message = quorvel::json::parse(body);
    if (!message || !message->is_object()) {
      std::fprintf(stderr, "canned-browser: a frame that is not a JSON object\n");
      continue;
    }
    if (message->value("id", Json()) == kHandshakeId) {
      if (!message->contains("result")) {
        std::fprintf(stderr, "canned-browser: the host refused the handshake: %s\n", body.c_str());
        return 1;
      }
      std::printf("%sready %d\n", listing.c_str(), static_cast<int>(host));
      std::fflush(stdout);
      continue;
    }
    if (message->value("kind", Json()) != "mcp-request") {
      std::fprintf(stderr, "canned-browser: an unexpected message: %.200s\n", body.c_str());
      continue;
    }
    const std::string answer = answer_text(extension, *message);
    bool read_method = false;
    if (const auto method = message->find("method");
        method != message->end() && method->is_string())
      for (const std::string_view name : kReadMethods) read_method |= *method == name;
    const std::string answer_start = std::string(kIdStart) + std::string(id);
    if (read_method && !id.empty() && answer.starts_with(answer_start + '"')) {
      canned.emplace(body.substr(id_end), answer.substr(answer_start.size()));
    }
    to_host.send({answer});
  }
  to_host.close();
  int status = 0;
  ::waitpid(host, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: canned-browser COMPANION DIR\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  return serve(argv[1], argv[2]);
}
