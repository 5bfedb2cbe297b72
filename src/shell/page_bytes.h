// A large result handed to the page's own process in one piece, where the engine lets the host
// reach that process (WebKitGTK: a web process extension, gtk/page_extension.cpp, loaded from
// the folder extension_folder.h finds). The host
// sends the result's bytes under a token; the extension makes their text a string of the page
// and gives it to the bridge script's receiver; only once that is done does the call's
// reply name the token, so the text is always there before the reply asks for it. Where the
// extension is missing or fails, the result goes through the fetch (result_handoff.h) instead.
// Kept free of any window toolkit: the bridge script and the extension share these names.
#pragma once

#include <string_view>

namespace tarnel::shell {

// A call's reply "/bytes/<token>": the result is the text handed over under <token>.
inline constexpr std::string_view kBytesPath = "/bytes/";

// The bridge script's receiver, a fixed property of the page's window the page cannot replace:
// receiver(token, text) keeps the text until the reply naming the token takes it.
inline constexpr std::string_view kBytesReceiver = "__tarnelBytes";

// The message from the host to the page's process: parameters (token, length) as "(st)", and the
// result's UTF-8 bytes as the one descriptor (a sealed memfd) of its list. Handled: their text is
// with the receiver; anything else: it is not, and the host falls back to the fetch.
inline constexpr std::string_view kBytesMessage = "tarnel-bytes";

}  // namespace tarnel::shell
