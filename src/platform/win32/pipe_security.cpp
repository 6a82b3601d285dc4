#include "platform/win32/pipe_security.h"

#include <sddl.h>

#include <string>
#include <vector>

#include "platform/win32/os_error.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide.h"

namespace quorvel::platform::win32 {
namespace {

// The TOKEN_USER of a token; the SID it holds points into the same buffer.
class UserSid {
 public:
  explicit UserSid(std::vector<std::byte> data) : data_(std::move(data)) {}
  [[nodiscard]] PSID sid() const {
    return reinterpret_cast<const TOKEN_USER*>(data_.data())->User.Sid;
  }

 private:
  std::vector<std::byte> data_;  // operator new aligns it for TOKEN_USER
};

std::expected<UserSid, OsError> token_user(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return std::unexpected(last_os_error());
  std::vector<std::byte> data(size);
  if (!::GetTokenInformation(token, TokenUser, data.data(), size, &size)) {
    return std::unexpected(last_os_error());
  }
  return UserSid(std::move(data));
}

std::expected<UserSid, OsError> user_of_process(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return std::unexpected(last_os_error());
  const UniqueHandle owned(token);
  return token_user(token);
}

std::expected<UserSid, OsError> current_user() {
  return user_of_process(::GetCurrentProcess());
}

}  // namespace

std::expected<std::string, OsError> current_user_sid_text() {
  const auto user = current_user();
  if (!user) return std::unexpected(user.error());
  wchar_t* sid_text = nullptr;
  if (!::ConvertSidToStringSidW(user->sid(), &sid_text)) return std::unexpected(last_os_error());
  std::string text = narrow(sid_text);
  ::LocalFree(sid_text);
  return text;
}

std::expected<SecurityDescriptor, OsError> private_security_descriptor() {
  const auto user = current_user();
  if (!user) return std::unexpected(user.error());
  wchar_t* sid_text = nullptr;
  if (!::ConvertSidToStringSidW(user->sid(), &sid_text)) return std::unexpected(last_os_error());
  const std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid_text) + L")(A;;GA;;;SY)";
  ::LocalFree(sid_text);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return std::unexpected(last_os_error());
  }
  return SecurityDescriptor(descriptor);
}

std::expected<void, OsError> check_server_is_current_user(HANDLE pipe) {
  ULONG server = 0;
  if (!::GetNamedPipeServerProcessId(pipe, &server)) return std::unexpected(last_os_error());
  // The server holds its end open, so this ID cannot have been reused by another process.
  const UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server));
  if (!process.valid()) return std::unexpected(last_os_error());
  const auto theirs = user_of_process(process.get());
  if (!theirs) return std::unexpected(theirs.error());
  const auto ours = current_user();
  if (!ours) return std::unexpected(ours.error());
  if (!::EqualSid(theirs->sid(), ours->sid()))
    return std::unexpected(os_error(ERROR_ACCESS_DENIED));
  return {};
}

}  // namespace quorvel::platform::win32
