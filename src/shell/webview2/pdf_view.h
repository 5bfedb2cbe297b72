// The sales invoice's PDF in the Windows window: the document loaded into a hidden view of the
// window's own engine (scripts off: it is a finished printout) and written by the engine's
// PrintToPdf (ICoreWebView2_7) on the page size asked for. Everything here runs on the window's
// thread, which the engine answers on; html_to_pdf.cpp waits on the caller's own.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <string>

namespace tarnel::shell::webview2 {

// Page sizes and margins in inches, as PrintToPdf's settings take them.
struct PaperInches {
  double width, height, margin;
};
PaperInches paperInches(const std::string& paper);  // "A5", else A4; 10 mm margins

// Starts writing `html` as a PDF of `paper` at `path`; `done` is called once on this thread,
// with "" when the file was written, else why not. `owner`: the main window, which the hidden
// view's window belongs to.
void printToPdf(ICoreWebView2Environment* environment, HWND owner, std::string html, std::string paper,
                std::wstring path, std::function<void(std::string error)> done);

// Runs `job` on the main window's thread with its engine's environment and window; false when
// no window is open to run it (webview2_shell.cpp).
bool onWindowThread(std::function<void(ICoreWebView2Environment* environment, HWND window)> job);

}  // namespace tarnel::shell::webview2
