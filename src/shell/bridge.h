// The page-to-host bridge, independent of the window toolkit: the script that gives the page
// window.App, and the dispatcher that runs each call on a thread of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace tarnel::shell {

// Name of the script message channel the page posts its calls to.
inline constexpr std::string_view kBridgeChannel = "tarnel";

// Script run before the page's own, the same for every backend: defines a frozen window.App
// with one function per operation. Each call sends one JSON message {id, op, args} and returns
// a promise of the parsed result; the promise is rejected with an Error carrying the host's
// text. The reply is the result's text; for a large one, which no JSON text begins like, either
// "/bytes/<token>" when the host has handed its bytes to the page's process already (page_bytes.h:
// the script's receiver keeps them until then), or the path under the page's origin
// (result_handoff.h) it is held at with its count of parts, which the script fetches at once;
// either way the bytes are read as one JSON text.
// `transport` is the backend's part: the body of a function that returns, where the engine's
// messaging is there, send(message, id) giving the reply's text or a promise of it (rejected
// with the host's text), and null elsewhere (then there is no window.App).
std::string bridgeScript(const std::vector<std::string>& operations, std::string_view transport);

// The GTK window's transport: WebKit's script message handler on kBridgeChannel, whose reply
// settles the call.
std::string webkitTransport();

// Message texts of calls the shell itself refuses.
inline constexpr const char* kBadMessage = "درخواست صفحه قابل خواندن نیست";
inline constexpr const char* kForeignOrigin = "درخواست از صفحه برنامه نیست";
inline constexpr const char* kCallFailed = "اجرای درخواست ممکن نشد";
inline constexpr const char* kResultLost = "پاسخ درخواست به صفحه نرسید";

class Bridge {
 public:
  // Runs `fn` on the window's thread (the backend's main loop).
  using Post = std::function<void(std::function<void()> fn)>;

  Bridge(CallHandler handler, Post post);

  // Starts `op` on a new thread (calls are never queued behind each other); `done` later runs
  // on the window's thread with the outcome, unless the bridge has been closed by then.
  void dispatch(std::string op, std::string argsJson, std::function<void(CallResult)> done);

  // Runs `fn` on a thread of its own, counted with the calls in flight.
  void spawn(std::function<void()> fn);

  // After the window has gone, results are dropped instead of delivered.
  void close();
  std::size_t inFlight() const;

 private:
  struct State {
    CallHandler handler;
    Post post;
    std::atomic<bool> closed{false};
    std::atomic<std::size_t> inFlight{0};
  };
  std::shared_ptr<State> state_;
};

}  // namespace tarnel::shell
