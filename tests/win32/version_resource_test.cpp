// Reads the version resource and the application manifest back from a built
// quorvel-companion.exe, the way Explorer's Properties and the loader read them:
//
//   version-resource-test EXE VERSION MANIFEST
//
// VERSION is the project's version ("0.3.4"), MANIFEST the manifest source file that the
// resource must hold byte for byte. Run under wine by ctest and by scripts/release-check; one
// line per check, status 1 when any failed, 2 on bad arguments.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

std::wstring widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// "1.22.333" as the four 16-bit parts of a fixed file version, the last one 0.
bool version_parts(const std::string& version, WORD (&parts)[4]) {
  unsigned a = 0, b = 0, c = 0;
  char rest = 0;
  if (std::sscanf(version.c_str(), "%u.%u.%u%c", &a, &b, &c, &rest) != 3) return false;
  if (a > 0xFFFF || b > 0xFFFF || c > 0xFFFF) return false;
  parts[0] = static_cast<WORD>(a);
  parts[1] = static_cast<WORD>(b);
  parts[2] = static_cast<WORD>(c);
  parts[3] = 0;
  return true;
}

void test_version_info(const std::wstring& exe, const std::string& version) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  check(size > 0, "the executable has a version resource",
        size > 0 ? "" : "error " + std::to_string(::GetLastError()));
  if (size == 0) return;
  std::vector<unsigned char> block(size);
  if (!::GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) {
    check(false, "the version resource is read", "error " + std::to_string(::GetLastError()));
    return;
  }

  void* value = nullptr;
  UINT length = 0;
  WORD parts[4] = {};
  if (!version_parts(version, parts)) {
    check(false, "the expected version has three numbers", version);
    return;
  }
  if (::VerQueryValueW(block.data(), L"\\", &value, &length) &&
      length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    check(fixed->dwSignature == VS_FFI_SIGNATURE, "the fixed part has its signature");
    const DWORD ms = MAKELONG(parts[1], parts[0]);
    const DWORD ls = MAKELONG(parts[3], parts[2]);
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
                  LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                  LOWORD(fixed->dwFileVersionLS));
    check(fixed->dwFileVersionMS == ms && fixed->dwFileVersionLS == ls,
          "the fixed file version is the project's", text);
    check(fixed->dwProductVersionMS == ms && fixed->dwProductVersionLS == ls,
          "the fixed product version is the project's");
    check(fixed->dwFileType == VFT_APP, "the file is an application");
    check(fixed->dwFileOS == VOS_NT_WINDOWS32, "the file is for 32/64-bit Windows NT");
    check((fixed->dwFileFlags & fixed->dwFileFlagsMask) == 0,
          "the file is no debug, pre-release or patched build");
  } else {
    check(false, "the version resource has a fixed part");
  }

  // The string table that Properties shows is the one the translation list names first.
  if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
      length < 2 * sizeof(WORD)) {
    check(false, "the version resource lists a translation");
    return;
  }
  const auto* translation = static_cast<const WORD*>(value);
  check(translation[0] == 0x0409 && translation[1] == 1200,
        "the translation is U.S. English in UTF-16");
  wchar_t table[32];
  std::swprintf(table, 32, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);

  struct Expected {
    const wchar_t* name;
    std::wstring value;
  };
  const Expected strings[] = {
      {L"CompanyName", L"Quorvel"},
      {L"FileDescription", L"Quorvel Companion"},
      {L"FileVersion", widen(version)},
      {L"InternalName", L"quorvel-companion"},
      {L"LegalCopyright", L"Copyright (C) Quorvel"},
      {L"OriginalFilename", L"quorvel-companion.exe"},
      {L"ProductName", L"Quorvel Companion"},
      {L"ProductVersion", widen(version)},
  };
  for (const Expected& expected : strings) {
    const std::wstring path = table + std::wstring(expected.name);
    std::wstring actual;
    if (::VerQueryValueW(block.data(), path.c_str(), &value, &length) && length > 0) {
      actual.assign(static_cast<const wchar_t*>(value), length - 1);  // without its zero
    }
    std::string shown(1, '"');
    shown += narrow(actual);
    shown += '"';
    check(actual == expected.value, narrow(expected.name).c_str(), shown);
  }
}

void test_manifest(const std::wstring& exe, const std::wstring& manifest_file) {
  std::ifstream in(manifest_file.c_str(), std::ios::binary);
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (source.empty()) {
    check(false, "the manifest source is read", narrow(manifest_file));
    return;
  }

  const HMODULE module = ::LoadLibraryExW(
      exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) {
    check(false, "the executable loads as data", "error " + std::to_string(::GetLastError()));
    return;
  }
  // The loader reads the manifest of an executable from ID 1.
  const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  check(found != nullptr, "the executable has a manifest with ID 1");
  if (found != nullptr) {
    const HGLOBAL loaded = ::LoadResource(module, found);
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    const DWORD size = ::SizeofResource(module, found);
    const std::string embedded =
        data != nullptr ? std::string(static_cast<const char*>(data), size) : std::string();
    check(embedded == source, "the manifest is the source file, byte for byte",
          std::to_string(size) + " bytes");
    check(embedded.find("<requestedExecutionLevel level=\"asInvoker\"") != std::string::npos,
          "the manifest asks for the caller's rights");
  }
  ::FreeLibrary(module);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: version-resource-test EXE VERSION MANIFEST\n");
    return 2;
  }
  test_version_info(argv[1], narrow(argv[2]));
  test_manifest(argv[1], argv[3]);
  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks FAILED");
  return failures == 0 ? 0 : 1;
}
