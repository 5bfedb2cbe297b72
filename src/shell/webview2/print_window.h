// The report's print window: the page opens a blank window and writes the printout into it.
// It is a window of ours holding a view with the main view's settings (no context menu,
// developer tools, browser keys or zoom), that never leaves the blank document, opens no
// windows of its own and closes when its script asks.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include "shell/shell.h"

namespace tarnel::shell::webview2 {

// Answers the page's new-window request with a print window owned by `owner` (closed with it).
// The request is deferred until the view is ready, then given that view; when no view can be
// made, or its settings do not take, the request is refused and window.open returns null.
void openPrintWindow(ICoreWebView2Environment* environment, HWND owner, const Rgba& background,
                     ICoreWebView2NewWindowRequestedEventArgs* request);

}  // namespace tarnel::shell::webview2
