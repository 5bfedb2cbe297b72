// The program's web process extension: loaded by WebKitGTK into the page's own process, it
// takes a large result's bytes from the host in one piece (page_bytes.h) and gives the page their
// text. Without it the page fetches results in parts through the engine's network layer, which
// moves them 8 KB a message.
#include <JavaScriptCore/JavaScript.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "shell/page_bytes.h"
#include "shell/utf16_text.h"

namespace {

using tarnel::shell::kBytesMessage;
using tarnel::shell::kBytesReceiver;

// The descriptor's first `length` bytes, mapped read-only; empty when it is shorter than that.
struct Mapping {
  void* at = MAP_FAILED;
  gsize length = 0;
  Mapping(int fd, gsize n) : length(n) {
    struct stat st{};
    if (n > 0 && fstat(fd, &st) == 0 && static_cast<guint64>(st.st_size) >= n)
      at = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);  // read whole at once
  }
  ~Mapping() {
    if (at != MAP_FAILED) munmap(at, length);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
};

// An engine string of ours, released when it goes.
struct ReleaseString {
  void operator()(JSStringRef s) const { JSStringRelease(s); }
};
using EngineString = std::unique_ptr<OpaqueJSString, ReleaseString>;

// The bytes' text as an engine string: decoded here to UTF-16, which the engine takes with a copy
// (and its value with another), instead of in the page, where the engine's own decoding costs
// more than both. Nothing when the bytes are not UTF-8 or too long for one string.
EngineString textOf(std::string_view bytes) {
  // Not zeroed: the decoding's two threads make its pages as they write them, side by side.
  const std::unique_ptr<char16_t[]> units(new (std::nothrow) char16_t[bytes.size()]);
  if (!units) return nullptr;
  char16_t* out = units.get();
  const auto count = tarnel::shell::toUtf16InHalves(bytes, out);
  if (!count || *count > INT32_MAX) return nullptr;
  static_assert(sizeof(JSChar) == sizeof(char16_t));
  return EngineString(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(out), *count));
}

// Hands the message's text to the bridge script's receiver.
bool deliver(WebKitWebPage* page, WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(st)")) || !fds ||
      g_unix_fd_list_get_length(fds) != 1)
    return false;
  const char* token = nullptr;
  guint64 length = 0;
  g_variant_get(params, "(&st)", &token, &length);
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) return false;
  EngineString text;
  {
    Mapping bytes(fd, length);
    close(fd);
    if (bytes.at == MAP_FAILED) return false;
    text = textOf({static_cast<const char*>(bytes.at), bytes.length});
  }
  if (!text) return false;

  // The engine marks these getters deprecated: the main frame's (frames are moving to processes
  // of their own; nothing in its place yet; our page is one frame in one process), and the C
  // context's, whose GLib replacement has no way to make a string from UTF-16 units.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(frame);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!context) return false;
  JSValueRef failure = nullptr;
  const EngineString receiverName{JSStringCreateWithUTF8CString(std::string(kBytesReceiver).c_str())};
  JSValueRef receiver =
      JSObjectGetProperty(context, JSContextGetGlobalObject(context), receiverName.get(), &failure);
  if (failure || !receiver || !JSValueIsObject(context, receiver)) return false;
  JSObjectRef function = JSValueToObject(context, receiver, &failure);
  if (failure || !function || !JSObjectIsFunction(context, function)) return false;
  const EngineString tokenText{JSStringCreateWithUTF8CString(token)};
  const JSValueRef args[] = {JSValueMakeString(context, tokenText.get()),
                             JSValueMakeString(context, text.get())};
  text.reset();  // the engine's value holds its own copy
  JSObjectCallAsFunction(context, function, nullptr, 2, args, &failure);
  return failure == nullptr;
}

// Nothing thrown leaves for the engine's C callers: a failure is a message not handled.
bool delivered(WebKitWebPage* page, WebKitUserMessage* message) {
  try {
    return deliver(page, message);
  } catch (...) {
    return false;
  }
}

gboolean onMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::string_view(webkit_user_message_get_name(message)) != kBytesMessage) return FALSE;
  if (!delivered(page, message)) return FALSE;  // unhandled: the host falls back to the fetch
  const std::string name(kBytesMessage);
  webkit_user_message_send_reply(message, webkit_user_message_new(name.c_str(), nullptr));
  return TRUE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(onMessage), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
