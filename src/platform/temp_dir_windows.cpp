// The temporary folder on Windows: the user's own (GetTempPathW). The private folder in it is
// made with an access list of one entry, full access for this user, inherited by what is put
// in it; found there already, it is used only when this user owns it, and its list is set back
// to that one entry (as chmod 0700 does on Linux).
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>

#include "platform/temp_dir.h"
#include "platform/wide_text.h"

namespace tarnel::platform {
namespace {

std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = n && text ? std::wstring(text, n) : L"error " + std::to_wstring(code);
  if (text) LocalFree(text);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.'))
    w.pop_back();
  return narrow(w);
}

// Whether every character of `w` has a place in the process's ANSI code page, through which
// the C runtime's fopen and rename (and so the workbook writer) see paths.
bool fitsAnsi(const std::wstring& w) {
  BOOL lossy = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, &lossy);
  return !lossy;
}

struct LocalMemory {
  void operator()(void* p) const { LocalFree(p); }
};

// This process's user, as a SID in a buffer of its own.
std::unique_ptr<BYTE[]> currentUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  auto buffer = std::make_unique<BYTE[]>(size ? size : 1);
  const bool ok = size && GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
  CloseHandle(token);
  if (!ok) return nullptr;
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid;
  auto copy = std::make_unique<BYTE[]>(GetLengthSid(sid));
  CopySid(GetLengthSid(sid), copy.get(), sid);
  return copy;
}

// Full access for `user` alone, inherited by files and folders inside; no entry inherited from
// the folder above.
std::unique_ptr<void, LocalMemory> ownerOnly(PSID user) {
  wchar_t* sid = nullptr;
  if (!ConvertSidToStringSidW(user, &sid)) return nullptr;
  const std::wstring sddl = L"O:" + std::wstring(sid) + L"D:P(A;OICI;FA;;;" + sid + L")";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return nullptr;
  return std::unique_ptr<void, LocalMemory>(descriptor);
}

}  // namespace

std::string tempDir() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  std::wstring dir = (n > 0 && n <= MAX_PATH + 1) ? std::wstring(buffer, n) : std::wstring(L"C:\\Windows\\Temp");
  // A user name in Persian puts the folder out of reach of the ANSI file functions; its short
  // (8.3) name, where the volume keeps one, is the same folder in plain ASCII.
  if (!fitsAnsi(dir)) {
    wchar_t shortName[MAX_PATH + 2];
    const DWORD s = GetShortPathNameW(dir.c_str(), shortName, MAX_PATH + 2);
    if (s > 0 && s <= MAX_PATH + 1 && fitsAnsi(std::wstring(shortName, s))) dir.assign(shortName, s);
  }
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  return narrow(dir);
}

PrivateDir privateTempDir() {
  const std::string path = joinPath(tempDir(), "tarnel-accounting");
  const std::wstring wide = widen(path);
  const auto user = currentUser();
  const auto descriptor = user ? ownerOnly(user.get()) : nullptr;
  if (!descriptor) return {{}, "cannot describe an access list of this user's alone: " + systemMessage(GetLastError())};
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  if (!CreateDirectoryW(wide.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS)
    return {{}, "cannot create " + path + ": " + systemMessage(GetLastError())};
  // Whoever made it, it must be a plain folder (no link or junction leading elsewhere) that
  // this user owns; its access list is then made this user's alone. Checked and set through one
  // handle, so it is the same folder throughout.
  HANDLE folder = CreateFileW(wide.c_str(), READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return {{}, "cannot check " + path + ": " + systemMessage(GetLastError())};
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closer{folder};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(folder, &info)) return {{}, "cannot check " + path + ": " + systemMessage(GetLastError())};
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return {{}, path + " is not a plain folder"};
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR current = nullptr;
  const DWORD got = GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                                    &current);
  const std::unique_ptr<void, LocalMemory> currentHeld(current);
  if (got != ERROR_SUCCESS) return {{}, "cannot check " + path + ": " + systemMessage(got)};
  if (!owner || !EqualSid(owner, user.get())) return {{}, path + " is not a folder of this user"};
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted);
  const DWORD set = SetSecurityInfo(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr);
  if (set != ERROR_SUCCESS) return {{}, "cannot make " + path + " private: " + systemMessage(set)};
  return {path, {}};
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '\\' || dir.back() == '/') return dir + name;
  return dir + "\\" + name;
}

}  // namespace tarnel::platform
