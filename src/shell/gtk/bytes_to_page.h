// The host's side of handing a large result to the page's process in one piece (page_bytes.h).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace tarnel::shell {

// Sends `text` to the page `view` shows under `token`. `done(true)` runs once the bytes are with
// the bridge script's receiver; `done(false)` when they are not (no extension in the page's
// process, no memory for them there, the page gone): the caller then sends the result the
// other way. `done` runs on the window's thread, at most once (not after the main loop stopped).
void sendBytesToPage(WebKitWebView* view, std::shared_ptr<const std::string> text, const std::string& token,
                     std::function<void(bool)> done);

}  // namespace tarnel::shell
