// The Windows window's PDF: the job handed to the window's thread, where the engine prints
// the document to the file (pdf_view.h); the caller waits on its own thread, at most a minute.
// The documents folder is the user's known Documents folder, else the profile folder.
#include "shell/html_to_pdf.h"

#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/wide_text.h"
#include "shell/webview2/pdf_view.h"

namespace tarnel::shell {
namespace {

// Long enough for a printout of many pages; a print that never ends must not hold the call.
constexpr auto kLimit = std::chrono::seconds(60);

struct Waiting {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::string error;
};

std::string writePdf(const std::string& html, const std::string& paper, const std::string& path) {
  auto waiting = std::make_shared<Waiting>();
  auto tell = [waiting](std::string why) {
    std::lock_guard<std::mutex> lock(waiting->m);
    waiting->done = true;
    waiting->error = std::move(why);
    waiting->cv.notify_all();
  };
  const bool posted = webview2::onWindowThread(
      [html, paper, wide = platform::widen(path), tell](ICoreWebView2Environment* environment, HWND window) {
        webview2::printToPdf(environment, window, html, paper, wide, tell);
      });
  if (!posted) return "the window is not open";
  std::unique_lock<std::mutex> lock(waiting->m);
  if (!waiting->cv.wait_for(lock, kLimit, [&] { return waiting->done; })) return "the PDF was not written in time";
  return waiting->error;
}

}  // namespace

PdfWriter pdfWriter() { return writePdf; }

std::string documentsFolder() {
  PWSTR folder = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &folder)) && folder) out = platform::narrow(folder);
  CoTaskMemFree(folder);
  if (out.empty() || GetFileAttributesW(platform::widen(out).c_str()) == INVALID_FILE_ATTRIBUTES) {
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    out = profile && *profile ? platform::narrow(profile) : std::string();
  }
  return out;
}

}  // namespace tarnel::shell
