#include "shell/gtk/web_profile.h"

#include "shell/page_server.h"

namespace tarnel::shell {

namespace {

// Serves the embedded page: exact file names only, 404 for anything else.
void serveScheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto* files = static_cast<const EmbeddedFiles*>(data);
  const PageReply reply = answerPage(*files, webkit_uri_scheme_request_get_uri(request));
  GInputStream* stream;
  const char* mime;
  gint64 size;
  if (reply.status == 200) {
    stream = g_memory_input_stream_new_from_data(reply.file->data, static_cast<gssize>(reply.file->size), nullptr);
    mime = reply.file->mime;
    size = static_cast<gint64>(reply.file->size);
  } else {
    static const char kNotFound[] = "<!DOCTYPE html><title>404</title><p>Not found</p>";
    stream = g_memory_input_stream_new_from_data(kNotFound, sizeof kNotFound - 1, nullptr);
    mime = "text/html";
    size = sizeof kNotFound - 1;
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status),
                                        reply.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers of our own the engine reads the type from them, not from the response.
  soup_message_headers_append(headers, "Content-Type", mime);
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

WebKitWebContext* newProfileContext(const std::string& name) {
  g_autofree char* base = g_build_filename(g_get_user_data_dir(), name.c_str(), nullptr);
  g_autofree char* cache = g_build_filename(base, "cache", nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", base,
                                                                   "base-cache-directory", cache, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const std::string scheme(kScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return context;
}

void servePage(WebKitWebContext* context, const EmbeddedFiles* files) {
  webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), serveScheme,
                                         const_cast<EmbeddedFiles*>(files), nullptr);
}

void tuneContext(WebKitWebContext* context) {
  // Every byte of the page is in memory already; the engine's caches would only add to it.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

void applyViewSettings(WebKitWebView* view, bool consoleToStdout) {
  WebKitSettings* s = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(s, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(s, consoleToStdout);
  // Xvfb and many office machines render in software anyway; GPU compositing only costs
  // memory and start time for a page of forms and tables.
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(s, FALSE);
  webkit_settings_set_enable_webaudio(s, FALSE);
  webkit_settings_set_enable_media_stream(s, FALSE);
}

}  // namespace tarnel::shell
