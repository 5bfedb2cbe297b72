/*
 * Connects the page to WebKitGTK: a context with its own profile, a handler for the page's scheme,
 * the view settings and optional timing marks. A request reaches serveScheme, which gets its
 * answer from answerOrigin, wraps the body with bodyStream and finishes the request with its own
 * headers. The files and the handoff are only borrowed, so both must outlive the context that
 * serves them.
 */
#include "shell/gtk/web_profile.h"

#include "shell/page_server.h"

namespace tarnel::shell {

namespace {

// The scheme handler's user data, allocated by servePage and deleted by the destroy callback
// registered with it. A null `handoff` leaves just the embedded files to serve.
struct Served {
  const EmbeddedFiles* files;
  ResultHandoff* handoff;
};

// The answer's bytes, read straight from where they are: a held result is kept until the stream
// is done with it; the embedded files and the 404 page live as long as the program.
GInputStream* bodyStream(OriginAnswer& answer) {
  // No free function here: without a result the bytes are static, so the stream may outlast this
  // call.
  if (!answer.result)
    return g_memory_input_stream_new_from_data(answer.body.data(), static_cast<gssize>(answer.body.size()), nullptr);
  // The engine reads the stream after this function has returned, so the owning pointer moves to
  // the heap and is deleted when the last reference to the GBytes goes. The move leaves
  // answer.body as it was, and serveScheme still takes its size afterwards.
  auto* keep = new std::shared_ptr<const std::string>(std::move(answer.result));
  GBytes* bytes = g_bytes_new_with_free_func(answer.body.data(), answer.body.size(),
                                             [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
                                             keep);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference, so the result now lives exactly as long as the stream
  // needs it.
  g_bytes_unref(bytes);
  return stream;
}

// Serves the embedded page: exact file names only, each part of a held result once, 404 for
// anything else.
void serveScheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto* served = static_cast<const Served*>(data);
  OriginAnswer answer = answerOrigin(*served->files, served->handoff, webkit_uri_scheme_request_get_uri(request));
  GInputStream* stream = bodyStream(answer);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  // answerOrigin gives 200 or 404 and nothing else, so two phrases are enough.
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                        answer.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, answer.mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers of our own the engine reads the type from them, not from the response.
  soup_message_headers_append(headers, "Content-Type", answer.mime);
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request keeps what it needs once finished; these drop our own references.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

// The caller owns the returned context. For the name "demo" the data goes to <user data dir>/demo
// and the cache to <user data dir>/demo/cache.
WebKitWebContext* newProfileContext(const std::string& name) {
  g_autofree char* base = g_build_filename(g_get_user_data_dir(), name.c_str(), nullptr);
  g_autofree char* cache = g_build_filename(base, "cache", nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", base,
                                                                   "base-cache-directory", cache, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A string_view need not end in a null, which the C calls below rely on, hence the copy.
  const std::string scheme(kScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return context;
}

void servePage(WebKitWebContext* context, const EmbeddedFiles* files, ResultHandoff* handoff) {
  webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), serveScheme,
                                         new Served{files, handoff},
                                         [](gpointer p) { delete static_cast<Served*>(p); });
}

void applyViewSettings(WebKitWebView* view, bool consoleToStdout) {
  // The settings object belongs to the view, so it is not released here.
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

namespace tarnel::shell {

namespace {

// The observer is set up before the page has content. A timeout queued from an animation frame
// runs after that frame, so 'home-drawn' is not stamped ahead of it. bridge() then waits until
// 6000 ms after the page's start: a home drawn at 1500 ms waits 4500, one at 7000 not at all.
// Calls are awaited one by one; of the 1000 sorted times the median averages the 500th and 501st,
// and p99 is the 990th.
constexpr const char* kMarksScript = R"JS((() => {
  const post = (m) => window.webkit.messageHandlers.tarnelMarks.postMessage(JSON.stringify(m));
  const now = () => performance.timeOrigin + performance.now();
  let first = false;
  async function bridge() {
    if (!window.App || typeof window.App.FormatRial !== 'function') return;
    await new Promise((r) => setTimeout(r, Math.max(0, 6000 - performance.now())));
    const times = [];
    for (let i = 0; i < 1000; i++) {
      const s = performance.now();
      await window.App.FormatRial(1);
      times.push(performance.now() - s);
    }
    times.sort((a, b) => a - b);
    post({ mark: 'bridge', median: (times[499] + times[500]) / 2, p99: times[989], mean: times.reduce((a, b) => a + b) / 1000 });
  }
  const obs = new MutationObserver(() => {
    if (!first && document.querySelector('.splash')) {
      first = true;
      post({ mark: 'first-script', at: now() });
    }
    if (document.querySelector('.home')) {
      obs.disconnect();
      requestAnimationFrame(() => setTimeout(() => {
        post({ mark: 'home-drawn', at: now() });
        bridge();
      }, 0));
    }
  });
  obs.observe(document, { childList: true, subtree: true });
})();)JS";

// The script posts text it has already made into JSON, so it can be printed as it comes.
gboolean printMark(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply*, gpointer) {
  g_autofree char* text = jsc_value_to_string(value);
  g_printerr("mark %s\n", text ? text : "");
  return TRUE;
}

}  // namespace

void addTimingMarks(WebKitUserContentManager* manager) {
  // Injected at document start so that the observer is there before the splash is; later the first
  // mark would come late.
  WebKitUserScript* script = webkit_user_script_new(kMarksScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "tarnelMarks", nullptr);
  // The signal's detail, the registered handler name and the name the script posts to must stay
  // the same, or no mark arrives.
  g_signal_connect(manager, "script-message-with-reply-received::tarnelMarks", G_CALLBACK(printMark), nullptr);
}

}  // namespace tarnel::shell
