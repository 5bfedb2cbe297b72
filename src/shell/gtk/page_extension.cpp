// The program's web process extension: loaded by WebKitGTK into the page's own process, it
// takes a large result's bytes from the host in one piece (page_bytes.h). Without it the page
// fetches results in parts through the engine's network layer, which moves them 8 KB a message.
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

#include "shell/page_bytes.h"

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
      at = mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ~Mapping() {
    if (at != MAP_FAILED) munmap(at, length);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
};

// Copies the message's bytes into a new Uint8Array of the page (the engine keeps its arrays in
// memory of its own, so the mapping itself cannot be lent) and hands it to the receiver.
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
  Mapping bytes(fd, length);
  close(fd);
  if (bytes.at == MAP_FAILED) return false;

  // The engine marks the main frame's getter deprecated (frames are moving to processes of their
  // own) and offers nothing in its place yet; our page is one frame in one process.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_autoptr(JSCContext) context = webkit_frame_get_js_context(frame);
  jsc_context_clear_exception(context);
  const std::string receiverName(kBytesReceiver);
  g_autoptr(JSCValue) receiver = jsc_context_get_value(context, receiverName.c_str());
  if (!receiver || !jsc_value_is_function(receiver)) return false;
  g_autoptr(JSCValue) array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, length);
  gsize got = 0;
  void* into = array ? jsc_value_typed_array_get_data(array, &got) : nullptr;
  if (!into || got != length) {  // no room for it: the host sends it the other way
    jsc_context_clear_exception(context);
    return false;
  }
  std::memcpy(into, bytes.at, length);
  g_autoptr(JSCValue) tokenValue = jsc_value_new_string(context, token);
  g_autoptr(JSCValue) done =
      jsc_value_function_call(receiver, JSC_TYPE_VALUE, tokenValue, JSC_TYPE_VALUE, array, G_TYPE_NONE);
  const bool taken = jsc_context_get_exception(context) == nullptr;
  jsc_context_clear_exception(context);
  return taken;
}

gboolean onMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::string_view(webkit_user_message_get_name(message)) != kBytesMessage) return FALSE;
  if (!deliver(page, message)) return FALSE;  // unhandled: the host falls back to the fetch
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
