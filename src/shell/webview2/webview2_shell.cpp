// WebView2 backend of the shell, for the Windows program: a Win32 window holding the system's
// web engine (Microsoft Edge WebView2), the embedded page served from a local origin that
// never reaches the network, and the bridge carried over the engine's web messages.
#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>

#include <WebView2.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "shell/bridge.h"
#include "shell/page_server.h"
#include "shell/shell.h"
#include "shell/webview2/engine_check.h"
#include "shell/webview2/web_messages.h"
#include "platform/wide_text.h"

namespace tarnel::shell {
namespace {

using platform::narrow;
using platform::widen;

constexpr const wchar_t* kStartUrl = L"https://tarnel.invalid/";
constexpr const wchar_t* kRecoveredUrl = L"https://tarnel.invalid/#recovered";
constexpr const wchar_t* kRequestFilter = L"https://tarnel.invalid/*";
constexpr const wchar_t* kWindowClass = L"TarnelAccountingWindow";
constexpr UINT kRunOnWindowThread = WM_APP + 1;
constexpr UINT_PTR kFirstLoadTimer = 1;
constexpr int kIconResource = 1;  // the icon group in packaging/windows/tarnel-accounting.rc

// A text the engine allocated, freed with the task allocator.
std::string takeText(LPWSTR text) {
  std::string s = text ? narrow(text) : std::string();
  if (text) CoTaskMemFree(text);
  return s;
}

// Owns one COM reference.
template <typename T>
class Com {
 public:
  Com() = default;
  explicit Com(T* p) : p_(p) {}
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { reset(); }
  void reset(T* p = nullptr) {
    if (p_) p_->Release();
    p_ = p;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    reset();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A completion or event handler of the engine, calling a function of ours.
template <typename I, const IID& Iid, typename... Args>
class Handler final : public I {
 public:
  explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Iid)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  std::atomic<ULONG> refs_{1};
  std::function<HRESULT(Args...)> fn_;
};

using EnvironmentDone = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                ICoreWebView2Environment*>;
using ControllerDone = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                               IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                               ICoreWebView2Controller*>;
using ScriptAdded = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler,
                                   IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted = Handler<ICoreWebView2NavigationCompletedEventHandler,
                                    IID_ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationCompletedEventArgs*>;
using ResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler,
                                  IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                  ICoreWebView2WebResourceRequestedEventArgs*>;
using MessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler,
                                IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebMessageReceivedEventArgs*>;
using NewWindow = Handler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
                          ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailed = Handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                              ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;

// A new handler, handed to the engine (which keeps its own reference) by `.get()`; ours goes
// at the end of the statement.
template <typename H, typename F>
Com<H> handler(F&& fn) {
  return Com<H>(new H(std::forward<F>(fn)));
}

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

class WebView2Shell;
std::atomic<HWND> gWindow{nullptr};  // for the console's interrupt handler

BOOL WINAPI onConsoleSignal(DWORD) {
  if (HWND w = gWindow.load()) PostMessageW(w, WM_CLOSE, 0, 0);
  return TRUE;  // like closing the window: run() returns and the program ends normally
}

class WebView2Shell final : public Shell {
 public:
  std::optional<std::string> run(const WindowSettings& settings) override;
  std::size_t callsInFlight() const override { return bridge_ ? bridge_->inFlight() : 0; }

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  HRESULT onEnvironment(HRESULT result, ICoreWebView2Environment* env);
  HRESULT onController(HRESULT result, ICoreWebView2Controller* controller);
  void answerRequest(ICoreWebView2WebResourceRequestedEventArgs* args);
  void onMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
  void reply(const std::string& json);
  void fail(std::string reason);
  UINT dpi() const;
  void fitView();

  const WindowSettings* settings_ = nullptr;
  HWND window_ = nullptr;
  HBRUSH background_ = nullptr;
  Com<ICoreWebView2Environment> environment_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> view_;
  bool shown_ = false;
  bool reloadedAfterCrash_ = false;
  std::optional<std::string> failure_;
  std::unique_ptr<Bridge> bridge_;
};

UINT WebView2Shell::dpi() const {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow && window_) {
    const UINT d = getDpiForWindow(window_);
    if (d) return d;
  }
  HDC screen = GetDC(nullptr);
  const int d = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return d > 0 ? static_cast<UINT>(d) : 96;
}

void WebView2Shell::fitView() {
  if (!controller_ || !window_) return;
  RECT bounds;
  GetClientRect(window_, &bounds);
  controller_->put_Bounds(bounds);
}

void WebView2Shell::fail(std::string reason) {
  if (!failure_) failure_ = std::move(reason);
  if (window_) DestroyWindow(window_);
}

LRESULT CALLBACK WebView2Shell::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<WebView2Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  if (msg == WM_NCCREATE) self->window_ = hwnd;
  return self->handle(msg, wp, lp);
}

LRESULT WebView2Shell::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case kRunOnWindowThread: {
      std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lp));
      if (fn && *fn) (*fn)();
      return 0;
    }
    case WM_GETMINMAXINFO: {
      const UINT d = dpi();
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      RECT r{0, 0, MulDiv(settings_->minWidth, static_cast<int>(d), 96),
             MulDiv(settings_->minHeight, static_cast<int>(d), 96)};
      AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
      info->ptMinTrackSize.x = r.right - r.left;
      info->ptMinTrackSize.y = r.bottom - r.top;
      return 0;
    }
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      fitView();
      return 0;
    case WM_TIMER:
      if (wp == kFirstLoadTimer) {
        KillTimer(window_, kFirstLoadTimer);
        fail("the page did not finish loading");
      }
      return 0;
    case WM_CLOSE:
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      // Results still on their way are dropped from here on: their view is going away.
      if (bridge_) bridge_->close();
      gWindow = nullptr;
      if (controller_) controller_->Close();
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      HWND hwnd = window_;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      window_ = nullptr;
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
    default:
      return DefWindowProcW(window_, msg, wp, lp);
  }
}

HRESULT WebView2Shell::onEnvironment(HRESULT result, ICoreWebView2Environment* env) {
  if (!window_) return S_OK;
  if (FAILED(result) || !env) {
    fail("the WebView2 environment could not be created (HRESULT " + std::to_string(static_cast<long>(result)) + ")");
    return S_OK;
  }
  env->AddRef();
  environment_.reset(env);
  const HRESULT hr = env->CreateCoreWebView2Controller(
      window_, handler<ControllerDone>([this](HRESULT r, ICoreWebView2Controller* c) { return onController(r, c); }).get());
  if (FAILED(hr)) fail("the web view could not be created");
  return S_OK;
}

HRESULT WebView2Shell::onController(HRESULT result, ICoreWebView2Controller* controller) {
  if (!window_) return S_OK;
  if (FAILED(result) || !controller) {
    fail("the web view could not be created (HRESULT " + std::to_string(static_cast<long>(result)) + ")");
    return S_OK;
  }
  controller->AddRef();
  controller_.reset(controller);
  if (FAILED(controller->get_CoreWebView2(view_.put())) || !view_) {
    fail("the web view could not be created");
    return S_OK;
  }

  // The window's colour until the page draws; the engine takes the colour as opaque.
  Com<ICoreWebView2Controller2> controller2;
  if (SUCCEEDED(controller->QueryInterface(IID_ICoreWebView2Controller2, reinterpret_cast<void**>(controller2.put())))) {
    COREWEBVIEW2_COLOR colour{255, settings_->background.r, settings_->background.g, settings_->background.b};
    controller2->put_DefaultBackgroundColor(colour);
  }

  Com<ICoreWebView2Settings> s;
  if (SUCCEEDED(view_->get_Settings(s.put())) && s) {
    s->put_AreDefaultContextMenusEnabled(FALSE);
    s->put_AreDevToolsEnabled(FALSE);
    s->put_IsStatusBarEnabled(FALSE);
    s->put_IsZoomControlEnabled(FALSE);  // keyboard and mouse-wheel zoom
    s->put_AreHostObjectsAllowed(FALSE);
    s->put_IsWebMessageEnabled(TRUE);
    s->put_IsScriptEnabled(TRUE);
    s->put_AreDefaultScriptDialogsEnabled(TRUE);
    Com<ICoreWebView2Settings3> s3;
    if (SUCCEEDED(s->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(s3.put()))))
      s3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    Com<ICoreWebView2Settings5> s5;
    if (SUCCEEDED(s->QueryInterface(IID_ICoreWebView2Settings5, reinterpret_cast<void**>(s5.put()))))
      s5->put_IsPinchZoomEnabled(TRUE);
  }

  EventRegistrationToken token{};
  view_->AddWebResourceRequestedFilter(kRequestFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  view_->add_WebResourceRequested(handler<ResourceRequested>([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) {
                                    answerRequest(a);
                                    return S_OK;
                                  }).get(),
                                  &token);
  // The main view never leaves its origin.
  view_->add_NavigationStarting(handler<NavigationStarting>([](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
                                  LPWSTR uri = nullptr;
                                  a->get_Uri(&uri);
                                  if (!webview2::onPageOrigin(takeText(uri))) a->put_Cancel(TRUE);
                                  return S_OK;
                                }).get(),
                                &token);
  // window.open: only the report's print window, a blank document the page writes into; the
  // engine shows it in a window of its own.
  view_->add_NewWindowRequested(handler<NewWindow>([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) {
                                  LPWSTR uri = nullptr;
                                  a->get_Uri(&uri);
                                  const std::string target = takeText(uri);
                                  if (!target.empty() && target != "about:blank") a->put_Handled(TRUE);
                                  return S_OK;
                                }).get(),
                                &token);
  view_->add_NavigationCompleted(handler<NavigationCompleted>([this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                                   if (!shown_ && window_) {
                                     shown_ = true;
                                     KillTimer(window_, kFirstLoadTimer);
                                     ShowWindow(window_, SW_SHOWNORMAL);
                                     SetForegroundWindow(window_);
                                   }
                                   return S_OK;
                                 }).get(),
                                 &token);
  // The page's process ended under it: once the page has been shown it is loaded again, one
  // time, and tells the user; before that, a second time, or when the engine itself went
  // away, the program cannot go on.
  view_->add_ProcessFailed(handler<ProcessFailed>([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) {
                             COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                             a->get_ProcessFailedKind(&kind);
                             if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                               fail("the web engine's process ended");
                             } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                                        kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
                               if (!shown_ || reloadedAfterCrash_) {
                                 fail("the page's web process crashed");
                               } else {
                                 reloadedAfterCrash_ = true;
                                 view_->Navigate(kRecoveredUrl);
                               }
                             }
                             return S_OK;
                           }).get(),
                           &token);
  view_->add_WebMessageReceived(handler<MessageReceived>([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) {
                                  onMessage(a);
                                  return S_OK;
                                }).get(),
                                &token);

  fitView();
  const std::wstring script = widen(webview2::bridgeScript(settings_->operations));
  // The page is loaded once the bridge's script is in place for every document.
  view_->AddScriptToExecuteOnDocumentCreated(script.c_str(), handler<ScriptAdded>([this](HRESULT r, LPCWSTR) {
                                               if (FAILED(r)) {
                                                 fail("the page's bridge could not be installed");
                                               } else if (view_) {
                                                 view_->Navigate(kStartUrl);
                                               }
                                               return S_OK;
                                             }).get());
  return S_OK;
}

void WebView2Shell::answerRequest(ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return;
  LPWSTR uri = nullptr;
  request->get_Uri(&uri);
  const PageReply reply = answerPage(*settings_->page, webview2::sharedPageUri(takeText(uri)));
  static const char kNotFound[] = "<!DOCTYPE html><title>404</title><p>Not found</p>";
  const BYTE* data = reply.status == 200 ? reply.file->data : reinterpret_cast<const BYTE*>(kNotFound);
  const UINT size = reply.status == 200 ? static_cast<UINT>(reply.file->size) : sizeof kNotFound - 1;
  const char* mime = reply.status == 200 ? reply.file->mime : "text/html";
  Com<IStream> stream(SHCreateMemStream(data, size));
  const std::wstring headers = L"Content-Type: " + widen(mime) + L"\r\nContent-Security-Policy: " +
                               widen(kContentSecurityPolicy) +
                               L"\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store";
  Com<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment_->CreateWebResourceResponse(stream.get(), reply.status,
                                                        reply.status == 200 ? L"OK" : L"Not Found", headers.c_str(),
                                                        response.put())))
    args->put_Response(response.get());
}

void WebView2Shell::onMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  args->get_Source(&source);
  const std::string from = takeText(source);
  LPWSTR text = nullptr;
  const std::string message = SUCCEEDED(args->TryGetWebMessageAsString(&text)) ? takeText(text) : std::string();
  webview2::Call call = webview2::readCall(from, message);
  if (!call.id) return;  // nothing to answer to
  const double id = *call.id;
  if (call.refusal) return reply(webview2::replyMessage(id, {false, call.refusal}));
  bridge_->dispatch(std::move(call.op), std::move(call.argsJson),
                    [this, id](CallResult result) { reply(webview2::replyMessage(id, result)); });
}

void WebView2Shell::reply(const std::string& json) {
  if (view_) view_->PostWebMessageAsJson(widen(json).c_str());
}

std::optional<std::string> WebView2Shell::run(const WindowSettings& settings) {
  settings_ = &settings;
  if (!settings.page || !settings.page->find("/index.html")) return std::string("the page is missing from the program");
  if (auto missing = webview2::ensureEngine()) return missing;

  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return std::string("COM could not be started");
  struct ComScope {
    ~ComScope() { CoUninitialize(); }
  } comScope;

  HINSTANCE instance = GetModuleHandleW(nullptr);
  background_ = CreateSolidBrush(RGB(settings.background.r, settings.background.g, settings.background.b));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &WebView2Shell::windowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = background_;
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return std::string("the window class could not be registered");

  // The initial size in logical pixels, scaled for the display, centred in its work area.
  const std::wstring title = widen(settings.title);
  window_ = CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                            settings.width, settings.height, nullptr, nullptr, instance, this);
  if (!window_) return std::string("the window could not be created");
  const UINT d = dpi();
  RECT frame{0, 0, MulDiv(settings.width, static_cast<int>(d), 96), MulDiv(settings.height, static_cast<int>(d), 96)};
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  const int w = frame.right - frame.left;
  const int h = frame.bottom - frame.top;
  SetWindowPos(window_, nullptr, work.left + (work.right - work.left - w) / 2, work.top + (work.bottom - work.top - h) / 2,
               w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  gWindow = window_;
  SetConsoleCtrlHandler(onConsoleSignal, TRUE);

  bridge_ = std::make_unique<Bridge>(settings.call, [](std::function<void()> fn) {
    HWND w = gWindow.load();
    auto* boxed = new std::function<void()>(std::move(fn));
    if (!w || !PostMessageW(w, kRunOnWindowThread, 0, reinterpret_cast<LPARAM>(boxed))) delete boxed;
  });

  // The engine's profile (local storage included): %AppData%\<the executable's file name>.
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring exeName = (n > 0 && n < MAX_PATH) ? std::wstring(self, n) : L"tarnel-accounting.exe";
  exeName = exeName.substr(exeName.find_last_of(L"\\/") + 1);
  const wchar_t* appData = _wgetenv(L"AppData");
  const std::wstring profile = (appData && *appData) ? std::wstring(appData) + L"\\" + exeName : std::wstring();

  auto create = reinterpret_cast<CreateEnvironmentFn>(reinterpret_cast<void*>(
      GetProcAddress(webview2::engineLoader(), "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) {
    DestroyWindow(window_);
    return std::string("WebView2Loader.dll lacks CreateCoreWebView2EnvironmentWithOptions");
  }
  const HRESULT started = create(nullptr, profile.empty() ? nullptr : profile.c_str(), nullptr,
                                 handler<EnvironmentDone>([this](HRESULT r, ICoreWebView2Environment* e) {
                                   return onEnvironment(r, e);
                                 }).get());
  if (FAILED(started)) fail("the WebView2 environment could not be created (HRESULT " +
                            std::to_string(static_cast<long>(started)) + ")");

  // The start-up hook runs beside the page's loading; nothing waits for it.
  if (settings.startup && window_) {
    Context ctx{this};
    auto hook = settings.startup;
    bridge_->spawn([hook, ctx]() { hook(ctx); });
  }
  if (window_) SetTimer(window_, kFirstLoadTimer, static_cast<UINT>(settings.firstLoadLimit.count()), nullptr);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  SetConsoleCtrlHandler(onConsoleSignal, FALSE);
  bridge_->close();
  view_.reset();
  controller_.reset();
  environment_.reset();
  if (background_) DeleteObject(background_);
  background_ = nullptr;
  return failure_;
}

}  // namespace

std::unique_ptr<Shell> newShell() { return std::make_unique<WebView2Shell>(); }

}  // namespace tarnel::shell
