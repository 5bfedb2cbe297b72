// The temporary folder on Windows: the user's own (GetTempPathW), so the private folder is
// simply a subfolder of it.
#include <windows.h>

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
  if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return {{}, "cannot create " + path + ": " + systemMessage(GetLastError())};
  // A file, or a link or junction leading elsewhere, under this name is refused, not used.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {{}, "cannot check " + path + ": " + systemMessage(GetLastError())};
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return {{}, path + " is not a plain folder"};
  return {path, {}};
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '\\' || dir.back() == '/') return dir + name;
  return dir + "\\" + name;
}

}  // namespace tarnel::platform
