// Baseline of the window benchmark: a bare WebKitGTK window that shows the same embedded
// page through the same scheme, without the host. --tuned gives it the program's engine
// settings, to tell the effect of those settings from the cost of the host.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/embedded_files.h"
#include "shell/gtk/web_profile.h"
#include "shell/page_server.h"

namespace {

// Stands in for the host's answers so the page takes the same start-up path as in the program.
constexpr const char* kHostStandIn = R"JS(window.App = Object.freeze({
  GetAppInfo: () => Promise.resolve({ company: '', name: '', version: '1.0.0' }),
  CheckForUpdate: () => Promise.resolve({ available: false }),
});)JS";

}  // namespace

int main(int argc, char** argv) {
  // --tuned: the program's view settings; --hw-never: only its hardware acceleration policy;
  // --doc-viewer: the smallest cache model (measured, not taken: it saved nothing here).
  bool tuned = false, hwNever = false, docViewer = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    tuned = tuned || a == "--tuned";
    hwNever = hwNever || a == "--hw-never";
    docViewer = docViewer || a == "--doc-viewer";
  }
  if (!gtk_init_check(nullptr, nullptr)) return 1;

  WebKitWebContext* context = tarnel::shell::newProfileContext("tarnel-accounting-bare");
  if (docViewer) webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  tarnel::shell::servePage(context, &tarnel::shell::pageFiles());

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitUserScript* standIn = webkit_user_script_new(kHostStandIn, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, standIn);
  webkit_user_script_unref(standIn);
  tarnel::shell::addTimingMarks(ucm);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            ucm, nullptr));
  if (tuned) tarnel::shell::applyViewSettings(view);
  if (hwNever)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, std::string(tarnel::shell::kStartUri).c_str());
  gtk_main();
  g_object_unref(ucm);
  g_object_unref(context);
  return 0;
}
