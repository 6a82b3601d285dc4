// Unit tests of the Win32-only pipe security: the DACL that the host gives the bridge pipe,
// and the client's check that the pipe's server runs as the current user. Built by the
// Windows build and run under wine (tests/CMakeLists.txt); one line per check, status 1 when
// any failed. No test framework: the Windows build has none.
//
// What wine cannot show, so these checks stop short of it:
//  - Another user. wine runs every process as the one Unix user with one token, so a server
//    of another user (the case check_server_is_current_user refuses with ACCESS_DENIED) and a
//    client of another user (the case the DACL refuses) cannot be made. The client side is
//    tried with the current token made deny-only for the user's SID, which Windows refuses;
//    where the system does not check the DACL on open, the run says so instead of failing.
//  - Remote clients (PIPE_REJECT_REMOTE_CLIENTS): there is no second machine.
//  - FILE_FLAG_FIRST_PIPE_INSTANCE: wine lets a second first instance be created.
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/pipe_security.h"
#include "platform/win32/unique_handle.h"

using namespace quorvel::platform;
using win32::UniqueHandle;

namespace {

int failures = 0;

void check(bool passed, const char* name, const std::string& detail = "") {
  std::printf("%s %s%s%s\n", passed ? "ok  " : "FAIL", name, detail.empty() ? "" : ": ",
              detail.c_str());
  if (!passed) ++failures;
}

std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// The current user's SID as text, for instance S-1-5-21-...
std::wstring current_user_sid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  const UniqueHandle owned(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return L"";
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return L"";
  }
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

std::wstring dacl_text(PSECURITY_DESCRIPTOR descriptor) {
  wchar_t* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return L"<" + std::to_wstring(::GetLastError()) + L">";
  }
  std::wstring dacl(text);
  ::LocalFree(text);
  return dacl;
}

void test_descriptor() {
  auto descriptor = win32::private_security_descriptor();
  check(descriptor.has_value(), "the descriptor is built");
  if (!descriptor) return;
  PSECURITY_DESCRIPTOR sd = descriptor->get();
  check(::IsValidSecurityDescriptor(sd) != FALSE, "the descriptor is valid");

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(sd, &control, &revision);
  check((control & SE_DACL_PRESENT) != 0, "it has a DACL");
  check((control & SE_DACL_PROTECTED) != 0, "the DACL is protected from inherited entries");

  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  ACL_SIZE_INFORMATION sizes{};
  const bool has_list = present && dacl != nullptr &&
                        ::GetAclInformation(dacl, &sizes, sizeof sizes, AclSizeInformation);
  check(has_list && sizes.AceCount == 2, "two entries, no more",
        has_list ? std::to_string(sizes.AceCount) : "no list");

  // Exactly: full access for the current user and for SYSTEM, and for nobody else.
  const std::wstring want = L"D:P(A;;GA;;;" + current_user_sid() + L")(A;;GA;;;SY)";
  const std::wstring got = dacl_text(sd);
  check(got == want, "user and SYSTEM only", narrow(got));
}

void test_server_check() {
  auto descriptor = win32::private_security_descriptor();
  if (!descriptor) return;
  const std::wstring name =
      L"\\\\.\\pipe\\quorvel-unit-" + std::to_wstring(::GetCurrentProcessId());
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor->get(), FALSE};
  const UniqueHandle server(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, 512, 512, 0, &attributes));
  check(server.valid(), "a pipe with the descriptor is created");
  if (!server.valid()) return;

  const UniqueHandle client(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  check(client.valid(), "the current user connects", std::to_string(::GetLastError()));
  if (!client.valid()) return;
  const auto ours = win32::check_server_is_current_user(client.get());
  check(ours.has_value(), "a server of the current user passes the client's check",
        ours ? "" : ours.error().message);

  // The same user's token with its user SID for deny only stands for someone else: the
  // DACL then grants nothing.
  HANDLE process_token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_ALL_ACCESS, &process_token);
  const UniqueHandle process_owned(process_token);
  DWORD size = 0;
  ::GetTokenInformation(process_token, TokenUser, nullptr, 0, &size);
  std::string user(size, '\0');
  HANDLE restricted = nullptr;
  if (::GetTokenInformation(process_token, TokenUser, user.data(), size, &size)) {
    SID_AND_ATTRIBUTES disabled{reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, 0};
    ::CreateRestrictedToken(process_token, 0, 1, &disabled, 0, nullptr, 0, nullptr, &restricted);
  }
  const UniqueHandle restricted_owned(restricted);
  // A free instance for it, as the host keeps one.
  const UniqueHandle next(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, 512, 512, 0, &attributes));
  if (restricted != nullptr && next.valid() && ::ImpersonateLoggedOnUser(restricted)) {
    const UniqueHandle stranger(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    const DWORD error = ::GetLastError();
    ::RevertToSelf();
    if (stranger.valid()) {
      // wine keeps the descriptor but does not check it when a pipe is opened.
      std::printf(
          "note another identity is refused (not shown: this system does not check "
          "a pipe's DACL on open)\n");
    } else {
      check(error == ERROR_ACCESS_DENIED, "another identity is refused", std::to_string(error));
    }
  } else {
    std::printf("note another identity is refused (not shown: no restricted tokens here)\n");
  }

  // The pipe carries the descriptor it was made with.
  PSECURITY_DESCRIPTOR applied = nullptr;
  if (::GetSecurityInfo(client.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &applied) == ERROR_SUCCESS) {
    const std::wstring dacl = dacl_text(applied);
    ::LocalFree(applied);
    check(dacl == dacl_text(descriptor->get()), "the pipe holds the private DACL", narrow(dacl));
  } else {
    std::printf("note the pipe holds the private DACL (not shown: its DACL cannot be read here)\n");
  }

  // A handle that is no pipe client tells nothing about a server: the check fails.
  const UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const auto not_pipe = win32::check_server_is_current_user(event.get());
  check(!not_pipe.has_value() && not_pipe.error().code != 0,
        "a handle that is no pipe fails the check");
}

}  // namespace

int main() {
  test_descriptor();
  test_server_check();
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
