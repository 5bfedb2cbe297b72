#include "shell/webview2/print_window.h"

#include "shell/webview2/com_handlers.h"
#include "shell/webview2/view_host.h"
#include "shell/webview2/view_settings.h"
#include "shell/webview2/window_placement.h"

namespace tarnel::shell::webview2 {
namespace {

constexpr const wchar_t* kPrintWindowClass = L"TarnelAccountingPrintWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr Extent kSize{900, 700};  // what the page asks for; the same as the GTK window's default

// Owns itself: made with its window, deleted when the window is gone.
class PrintWindow {
 public:
  PrintWindow(ICoreWebView2NewWindowRequestedEventArgs* request, ICoreWebView2Deferral* deferral, Rgba background)
      : background_(background) {
    request_.share(request);
    deferral_.share(deferral);
  }

  bool create(HWND owner, ICoreWebView2Environment* environment) {
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &PrintWindow::windowProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
      wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
      wc.lpszClassName = kPrintWindowClass;
      return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered) return false;
    const Placement at = placeOnMonitor(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), kSize, kSize, kStyle);
    const RECT& f = at.frame;
    window_ = CreateWindowExW(0, kPrintWindowClass, L"", kStyle, f.left, f.top, f.right - f.left, f.bottom - f.top,
                              owner, nullptr, GetModuleHandleW(nullptr), this);
    if (!window_) return false;
    HWND window = window_;
    const HRESULT hr = environment->CreateCoreWebView2Controller(
        window, handler<ControllerDone>([window](HRESULT r, ICoreWebView2Controller* c) {
          // The window may have gone with its owner while the view was being made.
          auto* self = IsWindow(window) ? reinterpret_cast<PrintWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA)) : nullptr;
          if (!self) {
            if (c) c->Close();
            return S_OK;
          }
          self->onController(r, c);
          return S_OK;
        }).get());
    return SUCCEEDED(hr);
  }

  HWND window() const { return window_; }

  // window.open returns null; the window goes.
  void refuse() {
    if (request_) request_->put_Handled(TRUE);
    settle();
    if (window_) DestroyWindow(window_);
  }

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<PrintWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && hostViewMessage(hwnd, self->controller_.get(), msg, wp, lp)) return 0;
    if (self && msg == WM_DESTROY) {
      if (self->request_) self->request_->put_Handled(TRUE);
      self->settle();
      if (self->controller_) self->controller_->Close();
    }
    if (self && msg == WM_NCDESTROY) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      delete self;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  void onController(HRESULT result, ICoreWebView2Controller* controller) {
    Com<ICoreWebView2> view;
    if (FAILED(result) || !controller) return refuse();
    controller_.share(controller);
    if (FAILED(controller->get_CoreWebView2(view.put())) || !view ||
        lockDown(controller, view.get(), background_))
      return refuse();
    EventRegistrationToken token{};
    const bool wired =
        // Only the blank document the page writes into.
        SUCCEEDED(view->add_NavigationStarting(
            handler<NavigationStarting>([](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
              LPWSTR uri = nullptr;
              if (FAILED(a->get_Uri(&uri)) || takeText(uri) != "about:blank") a->put_Cancel(TRUE);
              return S_OK;
            }).get(),
            &token)) &&
        SUCCEEDED(view->add_NewWindowRequested(
            handler<NewWindow>([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) {
              a->put_Handled(TRUE);
              return S_OK;
            }).get(),
            &token)) &&
        SUCCEEDED(view->add_WindowCloseRequested(handler<CloseRequested>([window = window_](ICoreWebView2*, IUnknown*) {
                                                   DestroyWindow(window);
                                                   return S_OK;
                                                 }).get(),
                                                 &token));
    if (!wired) return refuse();
    fitView(window_, controller);
    if (FAILED(request_->put_NewWindow(view.get()))) return refuse();
    request_->put_Handled(TRUE);
    ShowWindow(window_, SW_SHOWNORMAL);
    focusView(controller);
    settle();
  }

  // The page's window.open returns from here on.
  void settle() {
    if (deferral_) deferral_->Complete();
    deferral_.reset();
    request_.reset();
  }

  HWND window_ = nullptr;
  Rgba background_;
  Com<ICoreWebView2NewWindowRequestedEventArgs> request_;
  Com<ICoreWebView2Deferral> deferral_;
  Com<ICoreWebView2Controller> controller_;
};

}  // namespace

void openPrintWindow(ICoreWebView2Environment* environment, HWND owner, const Rgba& background,
                     ICoreWebView2NewWindowRequestedEventArgs* request) {
  Com<ICoreWebView2Deferral> deferral;
  if (!environment || FAILED(request->GetDeferral(deferral.put())) || !deferral) {
    request->put_Handled(TRUE);
    return;
  }
  auto* print = new PrintWindow(request, deferral.get(), background);
  if (!print->create(owner, environment)) {
    if (print->window()) {
      print->refuse();  // the window's end deletes it
    } else {
      request->put_Handled(TRUE);
      deferral->Complete();
      delete print;
    }
  }
}

}  // namespace tarnel::shell::webview2
