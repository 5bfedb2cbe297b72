/*
 * Copies a result into sealed shared memory and sends the page's process its descriptor, with the
 * token and byte count. Success is a reply bearing the message's own name; an error or any other
 * name reports false.
 */
#include "shell/gtk/bytes_to_page.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "shell/page_bytes.h"

namespace tarnel::shell {

namespace {

// A sealed memfd holding `text`: the page's process maps it knowing nobody can change or shrink
// it under the mapping. -1 when the system refuses.
int sealedCopy(const std::string& text) {
  const int fd = memfd_create("tarnel-result", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  std::size_t written = 0;
  while (written < text.size()) {
    // One write may take only part of the text, so the loop continues from what was written.
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return -1;
    }
    written += static_cast<std::size_t>(n);
  }
  // Sealing comes last because the write seal would block the copying; F_SEAL_SEAL then fixes the
  // set of seals.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void sendBytesToPage(WebKitWebView* view, std::shared_ptr<const std::string> text, const std::string& token,
                     std::function<void(bool)> done) {
  const int fd = sealedCopy(*text);
  if (fd < 0) {
    // Runs before this function returns, unlike the outcome of a sent message.
    done(false);
    return;
  }
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  const std::string name(kBytesMessage);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      name.c_str(), g_variant_new("(st)", token.c_str(), static_cast<guint64>(text->size())), fds);
  g_object_unref(fds);
  // The C callback gets one pointer and runs after this function has returned, so `done` moves to
  // the heap; the callback's unique_ptr frees it.
  auto* pending = new std::function<void(bool)>(std::move(done));
  webkit_web_view_send_message_to_page(
      view, message, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool)>> finish(static_cast<std::function<void(bool)>*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(WebKitUserMessage) reply =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
        (*finish)(reply && std::string_view(webkit_user_message_get_name(reply)) == kBytesMessage);
      },
      pending);
}

}  // namespace tarnel::shell
