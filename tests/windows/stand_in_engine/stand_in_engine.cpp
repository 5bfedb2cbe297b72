// A stand-in for the WebView2 engine, built as WebView2Loader.dll: the loader's entry points and
// the objects the window uses, each call recorded with its thread. Left alone it behaves as a
// healthy engine: environments and controllers are made, every navigation is completed, and
// every request under a filter the program added is answered by the program's own handler (the
// document first, then the scripts, styles and images it names). A test raises the engine's
// other events with StandInRaise (stand_in_control.h). PrintToPdf writes a small PDF of one page
// of the size asked for (a real engine's refusals kept: another thread's call is a fault).
#include <windows.h>

#include <WebView2.h>

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <utility>
#include <string>
#include <vector>

#include "engine_state.h"
#include "recorded_bases.h"
#include "stand_in_control.h"

namespace standin {

Engine& engine() {
  static Engine e;
  return e;
}

namespace {

constexpr UINT kRunLater = WM_APP + 7;
constexpr UINT kRaise = WM_APP + 8;

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// "view1", "view2", …: the objects' names in the record, numbered by kind from each new engine.
std::map<std::string, int> gCounts;
std::string named(const std::string& kind) { return kind + std::to_string(++gCounts[kind]); }

// Runs `fn` on the engine's thread once the program returns to its message loop, as the engine
// completes its asynchronous work.
void later(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  if (!PostMessageW(engine().messages, kRunLater, 0, reinterpret_cast<LPARAM>(boxed))) delete boxed;
}

template <typename T>
class Ref {  // one reference, released at the end
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Ref& operator=(const Ref& o) {
    if (o.p_) o.p_->AddRef();
    if (p_) p_->Release();
    p_ = o.p_;
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

template <typename T>
Ref<T> share(T* p) {
  if (p) p->AddRef();
  return Ref<T>(p);
}

// ---- the event arguments and the small objects ---------------------------------------------

class Deferral final : public RecordedICoreWebView2Deferral {
 public:
  explicit Deferral(std::function<void()> done) : RecordedICoreWebView2Deferral(named("deferral")), done_(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (const HRESULT hr = called("Complete", ""); FAILED(hr)) return hr;
    if (auto done = std::exchange(done_, nullptr)) done();
    return S_OK;
  }

 private:
  std::function<void()> done_;
};

class Request final : public RecordedICoreWebView2WebResourceRequest {
 public:
  explicit Request(std::wstring uri) : RecordedICoreWebView2WebResourceRequest(named("request")), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (const HRESULT hr = called("get_Uri", ""); FAILED(hr)) return hr;
    *uri = taskText(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    if (const HRESULT hr = called("get_Method", ""); FAILED(hr)) return hr;
    *method = taskText(L"GET");
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class Response final : public RecordedICoreWebView2WebResourceResponse {
 public:
  Response(IStream* content, int status, std::wstring reason, std::wstring headers)
      : RecordedICoreWebView2WebResourceResponse(named("response")),
        content_(share(content)),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)) {}
  int status() const { return status_; }
  std::string describeWhole() const {
    std::string body;
    if (content_) {
      LARGE_INTEGER zero{};
      content_->Seek(zero, STREAM_SEEK_SET, nullptr);
      char buffer[4096];
      ULONG got = 0;
      while (SUCCEEDED(content_->Read(buffer, sizeof buffer, &got)) && got > 0) body.append(buffer, got);
    }
    return std::to_string(status_) + " " + utf8(reason_.c_str()) + "\n" + utf8(headers_.c_str()) + "\n\n" + body;
  }

 private:
  Ref<IStream> content_;
  int status_;
  std::wstring reason_;
  std::wstring headers_;
};

class ResourceRequestedArgs final : public RecordedICoreWebView2WebResourceRequestedEventArgs {
 public:
  ResourceRequestedArgs(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : RecordedICoreWebView2WebResourceRequestedEventArgs(named("resource-args")),
        request_(new Request(std::move(uri))),
        context_(context) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    if (const HRESULT hr = called("get_Request", ""); FAILED(hr)) return hr;
    request_->AddRef();
    *request = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    const HRESULT hr = called("put_Response", describe(response));
    if (SUCCEEDED(hr)) response_ = share(static_cast<Response*>(response));
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    if (const HRESULT hr = called("get_ResourceContext", ""); FAILED(hr)) return hr;
    *context = context_;
    return S_OK;
  }
  Response* response() const { return response_.get(); }

 private:
  Ref<Request> request_;
  Ref<Response> response_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

class NavigationStartingArgs final : public RecordedICoreWebView2NavigationStartingEventArgs {
 public:
  NavigationStartingArgs(std::wstring uri, bool byUser)
      : RecordedICoreWebView2NavigationStartingEventArgs(named("navigation-args")), uri_(std::move(uri)), byUser_(byUser) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (const HRESULT hr = called("get_Uri", ""); FAILED(hr)) return hr;
    *uri = taskText(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (const HRESULT hr = checkCaller(name(), "get_IsUserInitiated"); FAILED(hr)) return hr;
    *value = byUser_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    const HRESULT hr = called("put_Cancel", describe(cancel));
    if (SUCCEEDED(hr)) cancel_ = cancel;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (const HRESULT hr = checkCaller(name(), "get_Cancel"); FAILED(hr)) return hr;
    *cancel = cancel_;
    return S_OK;
  }
  bool cancelled() const { return cancel_; }

 private:
  std::wstring uri_;
  BOOL byUser_;
  BOOL cancel_ = FALSE;
};

class NavigationCompletedArgs final : public RecordedICoreWebView2NavigationCompletedEventArgs {
 public:
  explicit NavigationCompletedArgs(bool ok)
      : RecordedICoreWebView2NavigationCompletedEventArgs(named("completed-args")), ok_(ok) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* ok) override {
    if (const HRESULT hr = called("get_IsSuccess", ""); FAILED(hr)) return hr;
    *ok = ok_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    if (const HRESULT hr = checkCaller(name(), "get_WebErrorStatus"); FAILED(hr)) return hr;
    *status = ok_ ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED;
    return S_OK;
  }

 private:
  BOOL ok_;
};

class MessageArgs final : public RecordedICoreWebView2WebMessageReceivedEventArgs {
 public:
  MessageArgs(std::wstring source, std::wstring text)
      : RecordedICoreWebView2WebMessageReceivedEventArgs(named("message-args")),
        source_(std::move(source)),
        text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    if (const HRESULT hr = called("get_Source", ""); FAILED(hr)) return hr;
    *source = taskText(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    if (const HRESULT hr = called("TryGetWebMessageAsString", ""); FAILED(hr)) return hr;
    *text = taskText(text_);
    return S_OK;
  }

 private:
  std::wstring source_;
  std::wstring text_;
};

class ProcessFailedArgs final : public RecordedICoreWebView2ProcessFailedEventArgs {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : RecordedICoreWebView2ProcessFailedEventArgs(named("failure-args")), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    if (const HRESULT hr = called("get_ProcessFailedKind", ""); FAILED(hr)) return hr;
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class MoveFocusArgs final : public RecordedICoreWebView2MoveFocusRequestedEventArgs {
 public:
  explicit MoveFocusArgs(COREWEBVIEW2_MOVE_FOCUS_REASON reason)
      : RecordedICoreWebView2MoveFocusRequestedEventArgs(named("focus-args")), reason_(reason) {}
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_MOVE_FOCUS_REASON* reason) override {
    if (const HRESULT hr = called("get_Reason", ""); FAILED(hr)) return hr;
    *reason = reason_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_MOVE_FOCUS_REASON reason_;
};

class View;

class NewWindowArgs final : public RecordedICoreWebView2NewWindowRequestedEventArgs {
 public:
  // `uri` null: the engine cannot give the target.
  NewWindowArgs(const wchar_t* uri, std::function<void()> decided)
      : RecordedICoreWebView2NewWindowRequestedEventArgs(named("new-window-args")),
        readable_(uri != nullptr),
        uri_(uri ? uri : L""),
        decided_(std::move(decided)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (const HRESULT hr = called("get_Uri", ""); FAILED(hr)) return hr;
    *uri = nullptr;
    if (!readable_) return E_FAIL;
    *uri = taskText(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
    const HRESULT hr = called("put_NewWindow", describe(view));
    if (SUCCEEDED(hr)) newWindow_ = share(view);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    const HRESULT hr = called("put_Handled", describe(handled));
    if (SUCCEEDED(hr)) handled_ = handled;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (const HRESULT hr = checkCaller(name(), "get_Handled"); FAILED(hr)) return hr;
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (const HRESULT hr = checkCaller(name(), "get_IsUserInitiated"); FAILED(hr)) return hr;
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    if (const HRESULT hr = called("GetDeferral", ""); FAILED(hr)) return hr;
    deferred_ = true;
    *deferral = new Deferral(decided_);
    return S_OK;
  }
  bool deferred() const { return deferred_; }
  bool handled() const { return handled_; }
  ICoreWebView2* newWindow() const { return newWindow_.get(); }
  const std::wstring& uri() const { return uri_; }

 private:
  bool readable_;
  std::wstring uri_;
  std::function<void()> decided_;
  bool deferred_ = false;
  BOOL handled_ = FALSE;
  Ref<ICoreWebView2> newWindow_;
};

// ---- the view, its controller and the environment --------------------------------------------

class Settings final : public RecordedICoreWebView2Settings5 {
 public:
  Settings() : RecordedICoreWebView2Settings5(named("settings")) {}
  // Whether the program has set any of them yet.
  bool chosen() const { return chosen_; }

 private:
  void onCalled(const char* method) override {
    if (std::strncmp(method, "put_", 4) == 0) chosen_ = true;
  }
  bool chosen_ = false;
};

std::vector<View*> gViews;  // every view made, the main one first; kept for the process's life

bool matchesFilter(const std::wstring& filter, const std::wstring& uri) {
  const size_t star = filter.find(L'*');
  if (star == std::wstring::npos) return filter == uri;
  return uri.compare(0, star, filter, 0, star) == 0;
}

// What the program asks a PDF's page to be; the engine's default is US Letter.
class PrintSettings final : public RecordedICoreWebView2PrintSettings {
 public:
  PrintSettings() : RecordedICoreWebView2PrintSettings(named("print-settings")) {}
  HRESULT STDMETHODCALLTYPE put_PageWidth(double inches) override {
    const HRESULT hr = RecordedICoreWebView2PrintSettings::put_PageWidth(inches);
    if (SUCCEEDED(hr)) width = inches;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE put_PageHeight(double inches) override {
    const HRESULT hr = RecordedICoreWebView2PrintSettings::put_PageHeight(inches);
    if (SUCCEEDED(hr)) height = inches;
    return hr;
  }
  double width = 8.5, height = 11;
};

// A whole PDF of one page `width` × `height` points saying where it came from: objects, their
// offsets in the cross-reference table, the trailer.
std::string onePagePdf(double width, double height) {
  char box[64];
  std::snprintf(box, sizeof box, "[0 0 %.1f %.1f]", width, height);
  const std::string text = "BT /F1 12 Tf 36 36 Td (stand-in engine) Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + box + " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t at : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

class View final : public RecordedICoreWebView2_7 {
 public:
  View() : RecordedICoreWebView2_7(named("view")), settings_(new Settings()) {}

  // A document of the program's own, loaded as the engine loads one: a data URI.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    HRESULT hr = called("NavigateToString", std::to_string(html ? std::wcslen(html) : 0) + " characters");
    if (SUCCEEDED(hr) && !settings_->chosen())
      hr = fault(name(), "NavigateToString", "before the view's settings were in place", HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    if (SUCCEEDED(hr)) {
      Ref<View> self = share(this);
      later([self] { self->navigateNow(L"data:text/html;charset=utf-8,", false); });
    }
    return hr;
  }
  // Writes the file once the program is back in its message loop, then answers the handler.
  HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR path, ICoreWebView2PrintSettings* settings,
                                       ICoreWebView2PrintToPdfCompletedHandler* handler) override {
    const HRESULT hr = called("PrintToPdf", describe(path) + ", " + describe(settings) + ", " + describe(handler));
    if (FAILED(hr)) return hr;
    if (!path || !handler) return E_INVALIDARG;
    double width = 8.5, height = 11;
    if (settings) {
      auto* s = static_cast<PrintSettings*>(settings);
      width = s->width;
      height = s->height;
    }
    Ref<ICoreWebView2PrintToPdfCompletedHandler> done = share(handler);
    std::wstring file = path;
    later([done, file, width, height] {
      const std::string pdf = onePagePdf(width * 72, height * 72);
      bool written = false;
      if (FILE* f = _wfopen(file.c_str(), L"wb")) {
        written = std::fwrite(pdf.data(), 1, pdf.size(), f) == pdf.size();
        written = std::fclose(f) == 0 && written;
      }
      record("engine", "printed-to-pdf(" + describe(file.c_str()) + ") -> " + (written ? "written" : "not written"));
      done->Invoke(S_OK, written ? TRUE : FALSE);
    });
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (const HRESULT hr = called("get_Settings", ""); FAILED(hr)) return hr;
    settings_->AddRef();
    *settings = settings_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (const HRESULT hr = checkCaller(name(), "get_Source"); FAILED(hr)) return hr;
    *uri = taskText(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    HRESULT hr = called("Navigate", describe(uri));
    // A page loaded before the view is locked down and its bridge is there would run, for a
    // while, with the engine's defaults and without the bridge.
    if (SUCCEEDED(hr) && (!settings_->chosen() || scripts_.empty() || scriptsPending_ > 0))
      hr = fault(name(), "Navigate", "before the view's settings and scripts were in place",
                 HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    if (SUCCEEDED(hr)) {
      Ref<View> self = share(this);
      std::wstring target = uri ? uri : L"";
      later([self, target] { self->navigateNow(target, false); });
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    const HRESULT hr = called("Reload", "");
    if (SUCCEEDED(hr)) {
      Ref<View> self = share(this);
      later([self] { self->navigateNow(self->source_, false); });
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    const std::string text = script ? utf8(script) : std::string();
    const HRESULT hr = called("AddScriptToExecuteOnDocumentCreated", std::to_string(text.size()) + " bytes");
    if (SUCCEEDED(hr) && handler) {
      scripts_.push_back(text);
      ++scriptsPending_;
      Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> done = share(handler);
      Ref<View> self = share(this);
      later([done, self] {
        --self->scriptsPending_;
        done->Invoke(S_OK, L"script");
      });
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    const HRESULT hr = called("AddWebResourceRequestedFilter", describe(uri) + ", " + describe(context));
    if (SUCCEEDED(hr) && uri) filters_.push_back(uri);
    return hr;
  }

  // The navigation as the engine runs it: NavigationStarting (which may cancel it), the document
  // from the program's handler when a filter covers it, the resources it names, then
  // NavigationCompleted.
  std::string navigateNow(const std::wstring& uri, bool byUser) {
    Ref<NavigationStartingArgs> starting(new NavigationStartingArgs(uri, byUser));
    for (auto* h : handlers<ICoreWebView2NavigationStartingEventHandler>("NavigationStarting"))
      h->Invoke(this, starting.get());
    if (starting->cancelled()) {
      complete(false);
      return "cancelled";
    }
    source_ = uri;
    bool ok = uri == L"about:blank" || uri.rfind(L"data:", 0) == 0;
    if (!ok && covered(uri)) {
      Ref<Response> document = request(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
      ok = document && document->status() == 200;
      if (ok) loadResourcesNamedIn(document->describeWhole(), uri);
    }
    complete(ok);
    return ok ? "completed ok" : "completed failed";
  }

  // One request as the engine makes it: handed to the program when a filter covers it.
  Ref<Response> request(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    Ref<ResourceRequestedArgs> args(new ResourceRequestedArgs(uri, context));
    if (covered(uri))
      for (auto* h : handlers<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested"))
        h->Invoke(this, args.get());
    Response* answer = args->response();
    record("engine", "requested(" + describe(uri.c_str()) + ") -> " + (answer ? std::to_string(answer->status()) : "none"));
    return share(answer);
  }

  void postFromPage(const std::wstring& source, const std::wstring& text) {
    Ref<MessageArgs> args(new MessageArgs(source, text));
    for (auto* h : handlers<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived")) h->Invoke(this, args.get());
  }

  const std::wstring& source() const { return source_; }
  std::function<void()> onFirstLoad;  // run once, after the first navigation that succeeded

 private:
  bool covered(const std::wstring& uri) const {
    for (const auto& f : filters_)
      if (matchesFilter(f, uri)) return true;
    return false;
  }
  void complete(bool ok) {
    Ref<NavigationCompletedArgs> args(new NavigationCompletedArgs(ok));
    for (auto* h : handlers<ICoreWebView2NavigationCompletedEventHandler>("NavigationCompleted")) h->Invoke(this, args.get());
    if (ok && onFirstLoad) std::exchange(onFirstLoad, nullptr)();
  }
  void loadResourcesNamedIn(const std::string& document, const std::wstring& base) {
    const std::wstring origin = base.substr(0, base.find(L'/', base.find(L"://") + 3));
    static const std::regex named(R"re((?:src|href)="(/[^"]*)")re");
    for (std::sregex_iterator it(document.begin(), document.end(), named), end; it != end; ++it)
      request(origin + wide((*it)[1].str()), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER);
  }

  Ref<Settings> settings_;
  std::wstring source_;
  std::vector<std::wstring> filters_;
  std::vector<std::string> scripts_;
  int scriptsPending_ = 0;  // added, their completion not yet handed to the program
};

class Controller final : public RecordedICoreWebView2Controller2 {
 public:
  explicit Controller(View* view) : RecordedICoreWebView2Controller2(named("controller")), view_(share(view)) {}
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    if (const HRESULT hr = called("get_CoreWebView2", ""); FAILED(hr)) return hr;
    view_->AddRef();
    *view = view_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    const HRESULT hr = RecordedICoreWebView2Controller2::put_Bounds(bounds);
    if (SUCCEEDED(hr)) bounds_ = bounds;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (const HRESULT hr = checkCaller(name(), "get_Bounds"); FAILED(hr)) return hr;
    if (!bounds) return E_POINTER;
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    const HRESULT hr = RecordedICoreWebView2Controller2::put_IsVisible(visible);
    if (SUCCEEDED(hr)) visible_ = visible;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    if (const HRESULT hr = checkCaller(name(), "get_IsVisible"); FAILED(hr)) return hr;
    if (!visible) return E_POINTER;
    *visible = visible_;
    return S_OK;
  }
  View* view() const { return view_.get(); }
  // "{left,top,right,bottom} visible|hidden"
  std::string state() const { return describe(bounds_) + (visible_ ? " visible" : " hidden"); }

 private:
  Ref<View> view_;
  RECT bounds_{0, 0, 0, 0};  // a new view has no size until the program gives it one
  BOOL visible_ = TRUE;
};

std::vector<Controller*> gControllers;

class Environment final : public RecordedICoreWebView2Environment6 {
 public:
  Environment() : RecordedICoreWebView2Environment6(named("environment")) {}
  HRESULT STDMETHODCALLTYPE CreatePrintSettings(ICoreWebView2PrintSettings** settings) override {
    if (const HRESULT hr = called("CreatePrintSettings", ""); FAILED(hr)) return hr;
    if (!settings) return E_POINTER;
    *settings = new PrintSettings();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    const HRESULT hr = called("CreateCoreWebView2Controller", parent ? "window" : "null");
    if (FAILED(hr) || !handler) return FAILED(hr) ? hr : E_POINTER;
    Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done = share(handler);
    later([done] {
      auto* view = new View();
      auto* controller = new Controller(view);
      gViews.push_back(view);  // the record keeps the first reference
      gControllers.push_back(controller);
      // A page that calls the host once it has loaded, for a program run beside the stand-in.
      const char* message = std::getenv("TARNEL_STAND_IN_MESSAGE");
      if (gViews.size() == 1 && message && *message) {
        const std::wstring text = wide(message);
        view->onFirstLoad = [view, text] { later([view, text] { view->postFromPage(view->source(), text); }); };
      }
      done->Invoke(S_OK, controller);
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    const HRESULT hr = called("CreateWebResourceResponse",
                              describe(content) + ", " + std::to_string(status) + ", " + describe(reason) + ", " + describe(headers));
    if (FAILED(hr)) return hr;
    *response = new Response(content, status, reason ? reason : L"", headers ? headers : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    if (const HRESULT hr = checkCaller(name(), "get_BrowserVersionString"); FAILED(hr)) return hr;
    *version = taskText(L"120.0.2210.91");
    return S_OK;
  }
};

// ---- raising events for a test ---------------------------------------------------------------

struct Raised {
  std::string event;
  std::string argument;
  bool readable = true;
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::string outcome;
  void finish(std::string text) {
    std::lock_guard lock(mutex);
    if (done) return;
    outcome = std::move(text);
    done = true;
    cv.notify_all();
  }
};

View* mainView() { return gViews.empty() ? nullptr : gViews.front(); }
View* newestView() { return gViews.empty() ? nullptr : gViews.back(); }
Controller* mainController() { return gControllers.empty() ? nullptr : gControllers.front(); }


void raiseNewWindow(View* from, const std::shared_ptr<Raised>& job) {
  const std::wstring uri = wide(job->argument);
  // Settled when the handler returns, or when the deferral it took completes.
  auto args = std::make_shared<Ref<NewWindowArgs>>();
  auto decided = [args, job] {
    NewWindowArgs* a = args->get();
    if (ICoreWebView2* view = a->newWindow()) {
      View* opened = static_cast<View*>(view);
      job->finish("opened " + opened->name() + " (" + opened->navigateNow(a->uri().empty() ? L"about:blank" : a->uri(), false) + ")");
    } else {
      job->finish(a->handled() ? "refused" : "engine's window");
    }
  };
  *args = Ref<NewWindowArgs>(new NewWindowArgs(job->readable ? uri.c_str() : nullptr, decided));
  for (auto* h : from->handlers<ICoreWebView2NewWindowRequestedEventHandler>("NewWindowRequested"))
    h->Invoke(from, args->get());
  if (!(*args)->deferred()) decided();
}

using RaiseFn = void (*)(const std::shared_ptr<Raised>&);
const std::map<std::string, RaiseFn>& raisers() {
  static const std::map<std::string, RaiseFn> table = {
      {"message", [](const std::shared_ptr<Raised>& j) {
         mainView()->postFromPage(mainView()->source(), wide(j->argument));
         j->finish("");
       }},
      {"message-from", [](const std::shared_ptr<Raised>& j) {
         const size_t cut = j->argument.find('\n');
         mainView()->postFromPage(wide(j->argument.substr(0, cut)), wide(cut == std::string::npos ? "" : j->argument.substr(cut + 1)));
         j->finish("");
       }},
      {"process-failed", [](const std::shared_ptr<Raised>& j) {
         View* v = mainView();
         Ref<ProcessFailedArgs> args(new ProcessFailedArgs(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(std::atoi(j->argument.c_str()))));
         for (auto* h : v->handlers<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed")) h->Invoke(v, args.get());
         j->finish("");
       }},
      {"new-window", [](const std::shared_ptr<Raised>& j) { raiseNewWindow(mainView(), j); }},
      {"popup-new-window", [](const std::shared_ptr<Raised>& j) { raiseNewWindow(newestView(), j); }},
      {"navigate", [](const std::shared_ptr<Raised>& j) { j->finish(mainView()->navigateNow(wide(j->argument), true)); }},
      {"popup-navigate", [](const std::shared_ptr<Raised>& j) { j->finish(newestView()->navigateNow(wide(j->argument), true)); }},
      {"request", [](const std::shared_ptr<Raised>& j) {
         Ref<Response> r = mainView()->request(wide(j->argument), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER);
         j->finish(r ? r->describeWhole() : "none");
       }},
      {"got-focus", [](const std::shared_ptr<Raised>& j) {
         Controller* c = mainController();
         for (auto* h : c->handlers<ICoreWebView2FocusChangedEventHandler>("GotFocus")) h->Invoke(c, nullptr);
         j->finish("");
       }},
      {"lost-focus", [](const std::shared_ptr<Raised>& j) {
         Controller* c = mainController();
         for (auto* h : c->handlers<ICoreWebView2FocusChangedEventHandler>("LostFocus")) h->Invoke(c, nullptr);
         j->finish("");
       }},
      {"move-focus-requested", [](const std::shared_ptr<Raised>& j) {
         Controller* c = mainController();
         Ref<MoveFocusArgs> args(new MoveFocusArgs(j->argument == "previous" ? COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS
                                                                             : COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT));
         for (auto* h : c->handlers<ICoreWebView2MoveFocusRequestedEventHandler>("MoveFocusRequested")) h->Invoke(c, args.get());
         j->finish("");
       }},
      {"bounds", [](const std::shared_ptr<Raised>& j) { j->finish(mainController()->state()); }},
      {"close-requested", [](const std::shared_ptr<Raised>& j) {
         View* v = newestView();
         for (auto* h : v->handlers<ICoreWebView2WindowCloseRequestedEventHandler>("WindowCloseRequested")) h->Invoke(v, nullptr);
         j->finish("");
       }},
  };
  return table;
}

LRESULT CALLBACK messagesProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRunLater) {
    std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lp));
    (*fn)();
    return 0;
  }
  if (msg == kRaise) {
    auto job = *reinterpret_cast<std::shared_ptr<Raised>*>(lp);
    if (!mainView()) {
      job->finish("no view");
    } else {
      raisers().at(job->event)(job);
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// The engine lives on the thread that asks for an environment, as WebView2 does; each
// environment starts a new engine (the window asks for one per run).
void startOnThisThread() {
  Engine& e = engine();
  if (e.messages && GetWindowThreadProcessId(e.messages, nullptr) == GetCurrentThreadId()) DestroyWindow(e.messages);
  e.uiThread = GetCurrentThreadId();
  WNDCLASSW wc{};
  wc.lpfnWndProc = messagesProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TarnelStandInEngine";
  RegisterClassW(&wc);
  e.messages = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  gViews.clear();
  gControllers.clear();
  gCounts.clear();
}

// What a program run beside the stand-in asks of it (stand_in_control.h), read at the first call.
void readEnvironmentOnce() {
  static bool once = [] {
    Engine& en = engine();
    if (const char* path = std::getenv("TARNEL_STAND_IN_RECORD"); path && *path) en.recordFile = std::fopen(path, "ab");
    if (const char* fail = std::getenv("TARNEL_STAND_IN_FAIL"); fail && *fail) en.failing.insert(fail);
    return true;
  }();
  (void)once;
}

int copyOut(const std::string& text, char* out, int size) {
  if (out && size > 0) {
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return static_cast<int>(text.size());
}

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  readEnvironmentOnce();
  // The engine's objects live in the single-threaded apartment of the thread that asks for them.
  APTTYPE apartment{};
  APTTYPEQUALIFIER qualifier{};
  const HRESULT com = CoGetApartmentType(&apartment, &qualifier);
  if (FAILED(com) || (apartment != APTTYPE_STA && apartment != APTTYPE_MAINSTA))
    return fault("loader", "CreateCoreWebView2EnvironmentWithOptions",
                 FAILED(com) ? "COM is not started on this thread" : "called outside a single-threaded apartment",
                 FAILED(com) ? CO_E_NOTINITIALIZED : RPC_E_CHANGED_MODE);
  startOnThisThread();
  record("loader", "CreateCoreWebView2EnvironmentWithOptions(" + describe(browserFolder) + ", " +
                       describe(userDataFolder) + ", " + describe(options) + ")");
  if (asked_to_fail("CreateCoreWebView2EnvironmentWithOptions")) return E_FAIL;
  if (!handler) return E_POINTER;
  handler->AddRef();
  later([handler] {
    Ref<Environment> env(new Environment());
    handler->Invoke(S_OK, env.get());
    handler->Release();
  });
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR,
                                                                                                     LPWSTR* version) {
  if (!version) return E_POINTER;
  *version = taskText(L"120.0.2210.91");
  return S_OK;
}

extern "C" __declspec(dllexport) int StandInRecord(char* out, int size) {
  Engine& e = engine();
  std::lock_guard lock(e.mutex);
  return copyOut(e.calls, out, size);
}

extern "C" __declspec(dllexport) int StandInTakeFaults(char* out, int size) {
  Engine& e = engine();
  std::lock_guard lock(e.mutex);
  const int n = copyOut(e.faults, out, size);
  e.faults.clear();
  return n;
}

extern "C" __declspec(dllexport) void StandInForget() {
  Engine& e = engine();
  std::lock_guard lock(e.mutex);
  e.calls.clear();
}

extern "C" __declspec(dllexport) void StandInFail(const char* method) {
  Engine& e = engine();
  std::lock_guard lock(e.mutex);
  e.failing.clear();
  if (method && *method) e.failing.insert(method);
}

extern "C" __declspec(dllexport) int StandInRaise(const char* event, const char* argument, char* out, int size) {
  if (!event || !raisers().count(event)) return -1;
  auto job = std::make_shared<Raised>();
  job->event = event;
  job->readable = argument != nullptr;
  job->argument = argument ? argument : "";
  auto* boxed = new std::shared_ptr<Raised>(job);
  SendMessageW(engine().messages, kRaise, 0, reinterpret_cast<LPARAM>(boxed));
  delete boxed;
  std::unique_lock lock(job->mutex);
  if (!job->cv.wait_for(lock, std::chrono::seconds(10), [&] { return job->done; })) job->outcome = "not settled";
  return copyOut(job->outcome, out, size);
}
