#include <pthread.h>

#include <memory>

#include "platform/platform.h"
#include "platform/posix/os_error.h"

namespace quorvel::platform {
namespace {

void* run_body(void* raw) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return nullptr;
}

}  // namespace

std::expected<void, OsError> start_thread(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attributes;
  if (const int error = ::pthread_attr_init(&attributes); error != 0) {
    return std::unexpected(posix::error_from(error));
  }
  ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int error = ::pthread_create(&thread, &attributes, run_body, owned.get());
  ::pthread_attr_destroy(&attributes);
  if (error != 0) return std::unexpected(posix::error_from(error));
  owned.release();  // the thread owns it now
  return {};
}

}  // namespace quorvel::platform
