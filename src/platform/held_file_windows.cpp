/*
 * Keeps one Win32 handle from constructor to destructor, so each read continues where the last
 * stopped and the sharing lock lasts as long as the object.
 */
#include <windows.h>

#include "platform/held_file.h"
#include "platform/wide_text.h"

namespace tarnel::platform {

// Reads shared, writes and deletes refused: from here on the file cannot change under us.
HeldFile::HeldFile(const std::string& path)
    : handle_(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)) {}

HeldFile::~HeldFile() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool HeldFile::ok() const { return handle_ != INVALID_HANDLE_VALUE; }

long long HeldFile::read(char* buffer, std::size_t size) {
  if (handle_ == INVALID_HANDLE_VALUE) return -1;
  DWORD n = 0;
  // ReadFile counts in a DWORD: a 5 GiB request is cut to 1 GiB, so a short read is not the end.
  const DWORD want = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
  if (!ReadFile(handle_, buffer, want, &n, nullptr)) return -1;
  return n;
}

bool removeFile(const std::string& path) {
  const std::wstring w = widen(path);
  // A missing file counts as removed; one still held by a HeldFile gives false.
  return DeleteFileW(w.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace tarnel::platform
