#include "shell/webview2/pdf_view.h"

#include <memory>

#include "platform/wide_text.h"
#include "shell/webview2/com_handlers.h"
#include "shell/webview2/view_settings.h"

namespace tarnel::shell::webview2 {
namespace {

constexpr const wchar_t* kPdfWindowClass = L"TarnelAccountingPdfView";
constexpr double kMillimetre = 1 / 25.4;

using PdfDone = Handler<ICoreWebView2PrintToPdfCompletedHandler, IID_ICoreWebView2PrintToPdfCompletedHandler, HRESULT, BOOL>;

// Owns itself from start() until it has answered: then its view and window go with it.
class PdfJob {
 public:
  PdfJob(std::string html, std::string paper, std::wstring path, std::function<void(std::string)> done)
      : html_(std::move(html)), paper_(std::move(paper)), path_(std::move(path)), done_(std::move(done)) {}

  void start(ICoreWebView2Environment* environment, HWND owner) {
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = kPdfWindowClass;
      return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered || !environment) return finish("no window for the PDF's view");
    environment_.share(environment);
    // Never shown: the view lays the document out for the printer, not for the screen.
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kPdfWindowClass, L"", WS_POPUP, 0, 0, 800, 1100, owner, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (!window_) return finish("no window for the PDF's view");
    const HRESULT hr = environment->CreateCoreWebView2Controller(
        window_, handler<ControllerDone>([this, alive = alive_](HRESULT r, ICoreWebView2Controller* c) {
                   if (*alive) onController(r, c);
                   else if (c) c->Close();
                   return S_OK;
                 }).get());
    if (FAILED(hr)) finish("the PDF's view could not be created");
  }

 private:
  void onController(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) return finish("the PDF's view could not be created");
    controller_.share(controller);
    Com<ICoreWebView2Settings> settings;
    if (FAILED(controller->get_CoreWebView2(view_.put())) || !view_ || lockDown(controller, view_.get(), {255, 255, 255, 1.0}) ||
        FAILED(view_->get_Settings(settings.put())) || !settings || FAILED(settings->put_IsScriptEnabled(FALSE)) ||
        FAILED(settings->put_IsWebMessageEnabled(FALSE)))
      return finish("the PDF's view could not be locked down");
    RECT bounds{0, 0, 800, 1100};
    controller->put_Bounds(bounds);
    EventRegistrationToken token{};
    const bool wired =
        // The document given, and nothing it might lead to.
        SUCCEEDED(view_->add_NavigationStarting(
            handler<NavigationStarting>([this, alive = alive_](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
              if (!*alive || started_) return a->put_Cancel(TRUE), S_OK;
              started_ = true;
              return S_OK;
            }).get(),
            &token)) &&
        SUCCEEDED(view_->add_NewWindowRequested(
            handler<NewWindow>([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) {
              a->put_Handled(TRUE);
              return S_OK;
            }).get(),
            &token)) &&
        SUCCEEDED(view_->add_NavigationCompleted(
            handler<NavigationCompleted>([this, alive = alive_](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* a) {
              if (*alive) onLoaded(a);
              return S_OK;
            }).get(),
            &token));
    if (!wired) return finish("the PDF's view could not be wired");
    if (FAILED(view_->NavigateToString(platform::widen(html_).c_str()))) finish("the document could not be loaded");
  }

  void onLoaded(ICoreWebView2NavigationCompletedEventArgs* args) {
    if (printing_) return;
    printing_ = true;
    BOOL ok = FALSE;
    if (FAILED(args->get_IsSuccess(&ok)) || !ok) return finish("the document did not load");
    Com<ICoreWebView2_7> view7;
    Com<ICoreWebView2Environment6> environment6;
    Com<ICoreWebView2PrintSettings> settings;
    if (FAILED(view_.query(IID_ICoreWebView2_7, view7)) || FAILED(environment_.query(IID_ICoreWebView2Environment6, environment6)))
      return finish("this WebView2 runtime cannot print to PDF");
    const PaperInches p = paperInches(paper_);
    if (FAILED(environment6->CreatePrintSettings(settings.put())) || !settings ||
        FAILED(settings->put_Orientation(COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT)) ||
        FAILED(settings->put_PageWidth(p.width)) || FAILED(settings->put_PageHeight(p.height)) ||
        FAILED(settings->put_MarginTop(p.margin)) || FAILED(settings->put_MarginBottom(p.margin)) ||
        FAILED(settings->put_MarginLeft(p.margin)) || FAILED(settings->put_MarginRight(p.margin)) ||
        FAILED(settings->put_ShouldPrintBackgrounds(TRUE)) || FAILED(settings->put_ShouldPrintHeaderAndFooter(FALSE)))
      return finish("the PDF's page could not be set");
    const HRESULT hr = view7->PrintToPdf(path_.c_str(), settings.get(),
                                         handler<PdfDone>([this, alive = alive_](HRESULT r, BOOL written) {
                                           if (*alive) finish(SUCCEEDED(r) && written ? "" : "the engine did not write the PDF");
                                           return S_OK;
                                         }).get());
    if (FAILED(hr)) finish("the engine refused to print to PDF (HRESULT " + std::to_string(static_cast<long>(hr)) + ")");
  }

  // The one place the job ends: its view closed, its window gone, the caller told.
  void finish(std::string why) {
    *alive_ = false;  // an event the engine still delivers finds the job gone
    if (controller_) controller_->Close();
    if (window_) DestroyWindow(window_);
    auto done = std::move(done_);
    delete this;
    if (done) done(std::move(why));
  }

  std::string html_, paper_;
  std::wstring path_;
  std::function<void(std::string)> done_;
  HWND window_ = nullptr;
  bool started_ = false, printing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Com<ICoreWebView2Environment> environment_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> view_;
};

}  // namespace

PaperInches paperInches(const std::string& paper) {
  const double margin = 10 * kMillimetre;
  return paper == "A5" ? PaperInches{148 * kMillimetre, 210 * kMillimetre, margin}
                       : PaperInches{210 * kMillimetre, 297 * kMillimetre, margin};
}

void printToPdf(ICoreWebView2Environment* environment, HWND owner, std::string html, std::string paper,
                std::wstring path, std::function<void(std::string error)> done) {
  (new PdfJob(std::move(html), std::move(paper), std::move(path), std::move(done)))->start(environment, owner);
}

}  // namespace tarnel::shell::webview2
