// The settings every web view of the program runs with, the main window's and the print
// window's alike: no default context menu, developer tools, status bar, browser keys or
// keyboard and wheel zoom; pinch zoom on; web messages on, host objects off.
#pragma once

#include <WebView2.h>

#include <optional>
#include <string>

#include "shell/shell.h"

namespace tarnel::shell::webview2 {

// Applies them, and the background colour the view shows until its page draws (opaque: the
// engine takes any alpha as opaque). Nothing when every one took; otherwise the name of the
// first that did not, and the view must not be used.
std::optional<std::string> lockDown(ICoreWebView2Controller* controller, ICoreWebView2* view, const Rgba& background);

}  // namespace tarnel::shell::webview2
