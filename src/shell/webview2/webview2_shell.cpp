// WebView2 backend of the shell, for the Windows program: a Win32 window holding the system's
// web engine (Microsoft Edge WebView2), the embedded page served from a local origin that
// never reaches the network, and the bridge carried over the engine's web messages.
//
// In short, and where each is done:
// - Page origin `https://tarnel.invalid/` (never resolvable): every request under it is answered
//   from the embedded files through the shared page lookup (the URI mapped onto app://tarnel/),
//   with the same content policy and 404 (page_server.h). The page posts {id, op, args} as a web
//   message; the host answers with the JSON message {id, ok, text}, `text` as in CallResult or a
//   large result's path (web_messages.h, result_handoff.h).
// - Engine profile: %AppData%\<executable's file name>. The engine check runs before any window
//   (engine_check.h); a declined install is the reason Shell::run returns. Every other reason is
//   also shown in a box (the program has no console), then returned for the error line.
// - The window opens on the primary monitor at 1360×860 logical pixels scaled by its DPI, centred
//   in the work area, never below 1100×700 of client area (window_placement.h); it is shown when
//   the first load succeeded (a failed one ends the program), focus in the view (view_host.h).
// - View settings, main and print window alike, one table (view_settings.h): a setting that does
//   not take ends the program before any page loads.
// - The engine's process gone ends the program; the page's process gone reloads the page once (at
//   #recovered), answers to calls of the page before are dropped (window_core.h, as in the GTK
//   window), and a second time ends the program; an unresponsive page and other kinds are left to
//   the engine.
// - New windows: only a blank target (the report's print window, print_window.h) opens; every
//   other target, or one that cannot be read, is refused.
// - TLS is WinHTTP's, then our own check of the chain and the host name against the pinned CA
//   (net/winhttp_http_client.cpp, net/win_certificates.h).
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

#include "platform/wide_text.h"
#include "shell/bridge.h"
#include "shell/page_server.h"
#include "shell/result_handoff.h"
#include "shell/shell.h"
#include "shell/webview2/com_handlers.h"
#include "shell/webview2/engine_check.h"
#include "shell/webview2/pdf_view.h"
#include "shell/webview2/print_window.h"
#include "shell/webview2/view_host.h"
#include "shell/webview2/view_settings.h"
#include "shell/webview2/web_messages.h"
#include "shell/webview2/window_placement.h"
#include "shell/window_core.h"
#include "shell/window_life.h"

namespace tarnel::shell {
namespace {

using namespace webview2;
using platform::narrow;
using platform::widen;

constexpr const wchar_t* kStartUrl = L"https://tarnel.invalid/";
constexpr const wchar_t* kRecoveredUrl = L"https://tarnel.invalid/#recovered";
constexpr const wchar_t* kRequestFilter = L"https://tarnel.invalid/*";
constexpr const wchar_t* kWindowClass = L"TarnelAccountingWindow";
constexpr UINT kRunOnWindowThread = WM_APP + 1;
constexpr UINT_PTR kFirstLoadTimer = 1;
constexpr int kIconResource = 1;  // the icon group in packaging/windows/tarnel-accounting.rc

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

class WebView2Shell;
std::atomic<HWND> gWindow{nullptr};  // for the console's interrupt handler

BOOL WINAPI onConsoleSignal(DWORD) {
  if (HWND w = gWindow.load()) PostMessageW(w, WM_CLOSE, 0, 0);
  return TRUE;  // like closing the window: run() returns and the program ends normally
}

// What a failed process of the engine is to the window's life. Kinds not listed the window
// carries on through: an unresponsive page is busy, not gone (reported again every few seconds
// until it answers, with whatever a dialog holds still there), and the engine recovers from
// subframes, the GPU, utility and helper processes by itself.
struct FailureRule {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  WindowLife::Event event;
  const char* reason;
};
constexpr FailureRule kFailureRules[] = {
    // The engine went with every view: there is nothing left to show the page in.
    {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, WindowLife::Event::engineGone, "the web engine's process ended"},
    // The page's process ended; the engine shows an error page in a new one.
    {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, WindowLife::Event::pageGone, "the page's web process crashed"},
};

constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;
constexpr Rgba kPaper{255, 255, 255, 1.0};  // the print window's colour before its document draws

class WebView2Shell final : public Shell, public WindowHooks {
 public:
  std::optional<std::string> run(const WindowSettings& settings) override;
  std::size_t callsInFlight() const override { return core_ ? core_->bridge().inFlight() : 0; }
  void requestClose() override {
    if (HWND w = gWindow.load()) PostMessageW(w, WM_CLOSE, 0, 0);
  }
  // The window thread's engine, for a hidden view of its own (pdf_view.h); null before it came.
  ICoreWebView2Environment* environment() const { return environment_.get(); }
  void setTitle(const std::string& title) override {
    HWND w = gWindow.load();
    if (!w) return;
    auto* boxed = new std::function<void()>([w, text = widen(title)] { SetWindowTextW(w, text.c_str()); });
    if (!PostMessageW(w, kRunOnWindowThread, 0, reinterpret_cast<LPARAM>(boxed))) delete boxed;
  }

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  // The steps of opening the window, in order.
  std::optional<std::string> open(const WindowSettings& settings);
  bool registerWindowClass(HINSTANCE instance);
  bool createWindow(HINSTANCE instance);
  std::optional<std::string> startEngine();
  void startHook();
  void runUntilClosed();
  // The engine's answers, in order, ending with the page loading.
  HRESULT onEnvironment(HRESULT result, ICoreWebView2Environment* env);
  HRESULT onController(HRESULT result, ICoreWebView2Controller* controller);
  bool adoptView(HRESULT result, ICoreWebView2Controller* controller);
  bool wireEvents();
  void installBridgeThenLoad();

  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void onLoadCompleted(ICoreWebView2NavigationCompletedEventArgs* args);
  void onNewWindow(ICoreWebView2NewWindowRequestedEventArgs* args);
  void onProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void answerRequest(ICoreWebView2WebResourceRequestedEventArgs* args);
  void onMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
  void fail(std::string reason) { core_->fail(std::move(reason)); }
  // WindowHooks: what the window's life asks of this window.
  void show() override;
  bool reloadPage() override;
  void closeWindow() override;

  const WindowSettings* settings_ = nullptr;
  HWND window_ = nullptr;
  HBRUSH background_ = nullptr;
  Com<ICoreWebView2Environment> environment_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> view_;
  std::unique_ptr<WindowCore> core_;  // the calls, the window's life and its failure
};

void WebView2Shell::closeWindow() {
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
  if (hostViewMessage(window_, controller_.get(), msg, wp, lp)) return 0;
  switch (msg) {
    case kRunOnWindowThread: {
      std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lp));
      if (fn && *fn) (*fn)();
      return 0;
    }
    case WM_GETMINMAXINFO: {
      // The minimum is of the client area, in logical pixels at the window's DPI.
      const UINT d = windowDpi(window_);
      const Extent least = frameAround({MulDiv(settings_->minWidth, static_cast<int>(d), 96),
                                        MulDiv(settings_->minHeight, static_cast<int>(d), 96)},
                                       d, kWindowStyle);
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize.x = least.width;
      info->ptMinTrackSize.y = least.height;
      return 0;
    }
    case WM_TIMER:
      if (wp == kFirstLoadTimer) {
        KillTimer(window_, kFirstLoadTimer);
        core_->happened(WindowLife::Event::late, "the page did not finish loading");
      }
      return 0;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(window_, &r);
      FillRect(reinterpret_cast<HDC>(wp), &r, background_);
      return 1;
    }
    case WM_CLOSE:
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      // Results still on their way are dropped from here on: their view is going away.
      if (core_) core_->bridge().close();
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
  environment_.share(env);
  const HRESULT hr = env->CreateCoreWebView2Controller(
      window_, handler<ControllerDone>([this](HRESULT r, ICoreWebView2Controller* c) { return onController(r, c); }).get());
  if (FAILED(hr)) fail("the web view could not be created");
  return S_OK;
}

HRESULT WebView2Shell::onController(HRESULT result, ICoreWebView2Controller* controller) {
  if (!adoptView(result, controller)) return S_OK;
  // A view that is not locked down is never shown: the program ends instead.
  if (auto setting = lockDown(controller, view_.get(), settings_->background)) {
    fail("the web view's settings could not be applied (" + *setting + ")");
    return S_OK;
  }
  if (!wireEvents()) {
    fail("the web view's events could not be registered");
    return S_OK;
  }
  fitView(window_, controller);
  installBridgeThenLoad();
  return S_OK;
}

// Keeps the controller and its view; false when there is none, or no window left to hold it.
bool WebView2Shell::adoptView(HRESULT result, ICoreWebView2Controller* controller) {
  if (!window_) {
    if (controller) controller->Close();
    return false;
  }
  if (FAILED(result) || !controller) {
    fail("the web view could not be created (HRESULT " + std::to_string(static_cast<long>(result)) + ")");
    return false;
  }
  controller_.share(controller);
  if (FAILED(controller->get_CoreWebView2(view_.put())) || !view_) {
    fail("the web view could not be created");
    return false;
  }
  return true;
}

// The page is loaded once the bridge's script is in place for every document.
void WebView2Shell::installBridgeThenLoad() {
  const std::wstring script = widen(webview2::bridgeScript(settings_->operations));
  const HRESULT added = view_->AddScriptToExecuteOnDocumentCreated(
      script.c_str(), handler<ScriptAdded>([this](HRESULT r, LPCWSTR) {
                        if (FAILED(r)) {
                          fail("the page's bridge could not be installed");
                        } else if (view_ && FAILED(view_->Navigate(kStartUrl))) {
                          fail("the page could not be loaded");
                        }
                        return S_OK;
                      }).get());
  if (FAILED(added)) fail("the page's bridge could not be installed");
}

bool WebView2Shell::wireEvents() {
  EventRegistrationToken token{};
  return SUCCEEDED(view_->AddWebResourceRequestedFilter(kRequestFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)) &&
         SUCCEEDED(view_->add_WebResourceRequested(
             handler<ResourceRequested>([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) {
               answerRequest(a);
               return S_OK;
             }).get(),
             &token)) &&
         // The main view never leaves its origin.
         SUCCEEDED(view_->add_NavigationStarting(
             handler<NavigationStarting>([](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
               LPWSTR uri = nullptr;
               if (FAILED(a->get_Uri(&uri)) || !onPageOrigin(takeText(uri))) a->put_Cancel(TRUE);
               return S_OK;
             }).get(),
             &token)) &&
         SUCCEEDED(view_->add_NewWindowRequested(
             handler<NewWindow>([this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) {
               onNewWindow(a);
               return S_OK;
             }).get(),
             &token)) &&
         SUCCEEDED(view_->add_NavigationCompleted(
             handler<NavigationCompleted>([this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* a) {
               onLoadCompleted(a);
               return S_OK;
             }).get(),
             &token)) &&
         SUCCEEDED(view_->add_ProcessFailed(
             handler<ProcessFailed>([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) {
               COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
               if (SUCCEEDED(a->get_ProcessFailedKind(&kind))) onProcessFailed(kind);
               return S_OK;
             }).get(),
             &token)) &&
         SUCCEEDED(view_->add_WebMessageReceived(
             handler<MessageReceived>([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) {
               onMessage(a);
               return S_OK;
             }).get(),
             &token));
}

// The first load decides whether the window is shown; later ones change nothing (the life
// table has no move for them).
void WebView2Shell::onLoadCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
  BOOL ok = FALSE;
  const bool loaded = SUCCEEDED(args->get_IsSuccess(&ok)) && ok;
  core_->happened(loaded ? WindowLife::Event::loaded : WindowLife::Event::loadFailed, "the page could not be loaded");
}

// Shown with the keyboard in the page.
void WebView2Shell::show() {
  if (!window_) return;
  KillTimer(window_, kFirstLoadTimer);
  ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(window_);
  focusView(controller_.get());
}

bool WebView2Shell::reloadPage() { return SUCCEEDED(view_->Navigate(kRecoveredUrl)); }

// window.open: only the report's print window, a blank document the page writes into, in a
// window of ours as locked down as this one. A target that cannot be read is refused.
void WebView2Shell::onNewWindow(ICoreWebView2NewWindowRequestedEventArgs* args) {
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri))) {
    if (uri) CoTaskMemFree(uri);
    args->put_Handled(TRUE);
    return;
  }
  const std::string target = takeText(uri);
  if (!target.empty() && target != "about:blank") {
    args->put_Handled(TRUE);
    return;
  }
  openPrintWindow(environment_.get(), window_, kPaper, args);
}

void WebView2Shell::onProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  for (const FailureRule& rule : kFailureRules)
    if (rule.kind == kind) return core_->happened(rule.event, rule.reason);
}

void WebView2Shell::answerRequest(ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return;
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) return;
  const OriginAnswer answer = answerOrigin(*settings_->page, core_->handoff().get(), sharedPageUri(takeText(uri)));
  // The stream holds a copy of its bytes: a held result may go once it is made.
  Com<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                        static_cast<UINT>(answer.body.size())));
  const std::wstring headers = L"Content-Type: " + widen(answer.mime) + L"\r\nContent-Security-Policy: " +
                               widen(kContentSecurityPolicy) +
                               L"\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store";
  Com<ICoreWebView2WebResourceResponse> response;
  if (stream && SUCCEEDED(environment_->CreateWebResourceResponse(stream.get(), answer.status,
                                                                  answer.status == 200 ? L"OK" : L"Not Found",
                                                                  headers.c_str(), response.put())))
    args->put_Response(response.get());
}

// A call's answer: the web message {id, ok, text} (web_messages.h), while the view is there. A
// large result goes as its path and count of parts, which the bridge script fetches from the
// page's origin.
class WebMessageReply final : public CallReply {
 public:
  WebMessageReply(const Com<ICoreWebView2>& view, double id) : view_(view), id_(id) {}
  void settle(const CallResult& outcome) override {
    if (view_) view_->PostWebMessageAsJson(widen(replyMessage(id_, outcome)).c_str());
  }

 private:
  const Com<ICoreWebView2>& view_;
  double id_;
};

void WebView2Shell::onMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  const std::string from = SUCCEEDED(args->get_Source(&source)) ? takeText(source) : std::string();
  LPWSTR text = nullptr;
  const std::string message = SUCCEEDED(args->TryGetWebMessageAsString(&text)) ? takeText(text) : std::string();
  // The page's messages all go one way: an answer is addressed by the call's id, or not at all.
  core_->receive(onPageOrigin(from), message, [this](const std::optional<double>& id) -> std::unique_ptr<CallReply> {
    if (!id) return nullptr;
    return std::make_unique<WebMessageReply>(view_, *id);
  });
}

// A program without a console: a failure is shown in a box as well as returned for the error line.
void showFailure(const std::string& reason) {
  const std::wstring text = L"The program cannot go on: " + widen(reason) + L".";
  MessageBoxW(nullptr, text.c_str(), L"Error", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::optional<std::string> WebView2Shell::run(const WindowSettings& settings) {
  settings_ = &settings;
  std::optional<std::string> failure;
  if (!settings.page || !settings.page->find("/index.html")) {
    failure = "the page is missing from the program";
  } else if (auto problem = ensureEngine()) {
    if (problem->userTold) return problem->reason;
    failure = problem->reason;
  } else {
    failure = open(settings);
  }
  if (failure) showFailure(*failure);
  return failure;
}

std::optional<std::string> WebView2Shell::open(const WindowSettings& settings) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return std::string("COM could not be started");
  struct ComScope {
    ~ComScope() { CoUninitialize(); }
  } comScope;
  struct Brush {
    HBRUSH handle;
    ~Brush() {
      if (handle) DeleteObject(handle);
    }
  } brush{CreateSolidBrush(RGB(settings.background.r, settings.background.g, settings.background.b))};
  background_ = brush.handle;

  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!registerWindowClass(instance)) return std::string("the window class could not be registered");
  if (!createWindow(instance)) return std::string("the window could not be created");
  core_ = std::make_unique<WindowCore>(settings.call, [](std::function<void()> fn) {
    HWND w = gWindow.load();
    auto* boxed = new std::function<void()>(std::move(fn));
    if (!w || !PostMessageW(w, kRunOnWindowThread, 0, reinterpret_cast<LPARAM>(boxed))) delete boxed;
  }, *this);
  if (auto problem = startEngine()) {
    DestroyWindow(window_);
    return problem;
  }
  startHook();
  if (window_) SetTimer(window_, kFirstLoadTimer, static_cast<UINT>(settings.firstLoadLimit.count()), nullptr);
  runUntilClosed();
  background_ = nullptr;
  return core_->failure();
}

bool WebView2Shell::registerWindowClass(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &WebView2Shell::windowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kWindowClass;  // the background is painted from background_ (WM_ERASEBKGND)
  return RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The initial size in logical pixels, scaled for the primary monitor's DPI, centred in its work
// area and kept inside it; hidden until the page has loaded.
bool WebView2Shell::createWindow(HINSTANCE instance) {
  const Placement at = placeOnMonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY),
                                      {settings_->width, settings_->height}, {settings_->minWidth, settings_->minHeight},
                                      kWindowStyle);
  const std::wstring title = widen(settings_->title);
  const RECT& f = at.frame;
  window_ = CreateWindowExW(0, kWindowClass, title.c_str(), kWindowStyle, f.left, f.top, f.right - f.left,
                            f.bottom - f.top, nullptr, nullptr, instance, this);
  if (!window_) return false;
  gWindow = window_;
  SetConsoleCtrlHandler(onConsoleSignal, TRUE);
  return true;
}

// Asks the engine for an environment whose profile (local storage included) is
// %AppData%\<the executable's file name>; the rest follows in onEnvironment.
std::optional<std::string> WebView2Shell::startEngine() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring exeName = (n > 0 && n < MAX_PATH) ? std::wstring(self, n) : L"tarnel-accounting.exe";
  exeName = exeName.substr(exeName.find_last_of(L"\\/") + 1);
  const wchar_t* appData = _wgetenv(L"AppData");
  const std::wstring profile = (appData && *appData) ? std::wstring(appData) + L"\\" + exeName : std::wstring();

  auto create = reinterpret_cast<CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(engineLoader(), "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) return std::string("WebView2Loader.dll lacks CreateCoreWebView2EnvironmentWithOptions");
  const HRESULT started = create(nullptr, profile.empty() ? nullptr : profile.c_str(), nullptr,
                                 handler<EnvironmentDone>([this](HRESULT r, ICoreWebView2Environment* e) {
                                   return onEnvironment(r, e);
                                 }).get());
  if (FAILED(started))
    fail("the WebView2 environment could not be created (HRESULT " + std::to_string(static_cast<long>(started)) + ")");
  return std::nullopt;
}

// The start-up hook runs beside the page's loading; nothing waits for it.
void WebView2Shell::startHook() {
  if (!settings_->startup || !window_) return;
  Context ctx{this};
  auto hook = settings_->startup;
  core_->bridge().spawn([hook, ctx]() { hook(ctx); });
}

void WebView2Shell::runUntilClosed() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  SetConsoleCtrlHandler(onConsoleSignal, FALSE);
  core_->bridge().close();
  view_.reset();
  controller_.reset();
  environment_.reset();
}

}  // namespace

std::unique_ptr<Shell> newShell() { return std::make_unique<WebView2Shell>(); }

// A job that never runs (the window went first) leaves its caller to its own time limit.
bool webview2::onWindowThread(std::function<void(ICoreWebView2Environment*, HWND)> job) {
  HWND w = gWindow.load();
  if (!w) return false;
  auto* boxed = new std::function<void()>([w, job = std::move(job)] {
    auto* self = reinterpret_cast<WebView2Shell*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    job(self ? self->environment() : nullptr, w);
  });
  if (PostMessageW(w, kRunOnWindowThread, 0, reinterpret_cast<LPARAM>(boxed))) return true;
  delete boxed;
  return false;
}

}  // namespace tarnel::shell
