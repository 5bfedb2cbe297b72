// Opening a file on Windows: the shell's "open" verb for the file, handed over as the item
// to open (never through cmd /C start, which would read the path as a command line).
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <thread>

#include "platform/open_file.h"

namespace tarnel::platform {

void openWithDefaultApp(const std::string& path) {
  if (path.empty()) return;
  const int n = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (n <= 0) return;
  std::wstring file(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), file.data(), n);
  // The shell may take a moment (or show its own box when nothing opens the type); the caller
  // returns at once. Shell handlers expect a single-threaded apartment on the calling thread.
  try {
    std::thread([file = std::move(file)] {
      const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      // The file goes to the shell as an item (an ID list), not as text: no part of the path
      // can be read as an environment variable, an argument or a command.
      PIDLIST_ABSOLUTE item = ILCreateFromPathW(file.c_str());
      if (item) {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_IDLIST;
        info.lpVerb = L"open";
        info.lpIDList = item;
        info.nShow = SW_SHOWNORMAL;
        ShellExecuteExW(&info);
        ILFree(item);
      }
      if (SUCCEEDED(com)) CoUninitialize();
    }).detach();
  } catch (...) {
    // No thread to open it on: nothing is reported, as when the application does not start.
  }
}

}  // namespace tarnel::platform
