// The web engine's side of the shell that the program and the bare benchmark window share:
// the profile folder, the page origin's scheme and the view settings.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/embedded_files.h"
#include "shell/result_handoff.h"

namespace tarnel::shell {

// A web context whose profile (local storage included) lives in
// $XDG_DATA_HOME/<name> (else ~/.local/share/<name>), with the page's scheme registered
// as a secure origin of its own.
WebKitWebContext* newProfileContext(const std::string& name);

// Serves `files` on the page's scheme, and the results `handoff` holds (none without one).
void servePage(WebKitWebContext* context, const EmbeddedFiles* files, ResultHandoff* handoff = nullptr);

// Settings that keep browser behaviour out of the window and lower its cost.
// `consoleToStdout`: test builds show the page's console on standard output.
void applyViewSettings(WebKitWebView* view, bool consoleToStdout = false);

}  // namespace tarnel::shell

namespace tarnel::shell {

// Benchmark builds: marks when the page's script first draws (its splash), when the home
// screen has been drawn, and, where window.App exists, 1000 sequential trivial calls; each
// mark goes to standard error as one line "mark {json}" with wall-clock times in ms.
void addTimingMarks(WebKitUserContentManager* manager);

}  // namespace tarnel::shell
