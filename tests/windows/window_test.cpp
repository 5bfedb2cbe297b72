// The Windows window against the stand-in engine (build-win/stand-in-engine/WebView2Loader.dll,
// copied beside this program): the shell runs on a thread of its own, as the program's main
// thread runs it, while the test raises the engine's events and reads the record of every call
// the window made.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "api/client.h"
#include "app/app.h"
#include "json/writer.h"
#include "platform/wide_text.h"
#include "shell/bridge.h"
#include "shell/html_to_pdf.h"
#include "shell/shell.h"
#include "shell/webview2/com_handlers.h"
#include "shell/webview2/engine_check.h"
#include "shell/webview2/window_placement.h"
#include "stand_in_engine/stand_in_control.h"

namespace {

using namespace std::chrono_literals;
using tarnel::shell::CallResult;
using tarnel::shell::WindowSettings;

template <typename Fn>
Fn standIn(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(tarnel::shell::webview2::engineLoader(), name)));
}

std::string recordSoFar() {
  static const auto fn = standIn<StandInRecordFn>("StandInRecord");
  std::string out(static_cast<size_t>(fn(nullptr, 0)) + 1, '\0');
  out.resize(static_cast<size_t>(fn(out.data(), static_cast<int>(out.size()))));
  return out;
}

std::string raise(const char* event, const char* argument) {
  static const auto fn = standIn<StandInRaiseFn>("StandInRaise");
  std::string out(1 << 20, '\0');
  const int n = fn(event, argument, out.data(), static_cast<int>(out.size()));
  out.resize(n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), out.size() - 1));
  return out;
}

// What the stand-in refused since the last take (stand_in_control.h).
std::string takeFaults() {
  static const auto fn = standIn<StandInTakeFaultsFn>("StandInTakeFaults");
  std::string out(1 << 16, '\0');
  out.resize(static_cast<size_t>(std::clamp(fn(out.data(), static_cast<int>(out.size())), 0, (1 << 16) - 1)));
  return out;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

HWND mainWindow() { return FindWindowW(L"TarnelAccountingWindow", nullptr); }

// A message box of this process: its text, after pressing its OK.
std::string dismissBox(std::chrono::milliseconds limit = 10s) {
  HWND box = nullptr;
  waitFor(
      [&] {
        box = nullptr;
        EnumWindows(
            [](HWND w, LPARAM out) -> BOOL {
              DWORD pid = 0;
              wchar_t cls[16];
              GetWindowThreadProcessId(w, &pid);
              if (pid == GetCurrentProcessId() && GetClassNameW(w, cls, 16) && std::wstring(cls) == L"#32770" &&
                  IsWindowVisible(w)) {
                *reinterpret_cast<HWND*>(out) = w;
                return FALSE;
              }
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&box));
        return box != nullptr;
      },
      limit);
  if (!box) return "no box";
  wchar_t text[1024] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 1024);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  char utf8[4096] = {};
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
  return utf8;
}

// The page's operations as this test answers them: Echo returns its arguments; Slow waits until
// the test lets it go.
struct Operations {
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  std::atomic<DWORD> echoThread{0};
  CallResult call(std::string_view op, std::string_view args) {
    if (op == "Slow") {
      std::unique_lock lock(mutex);
      cv.wait(lock, [this] { return released; });
      return {true, "\"slow\""};
    }
    echoThread = GetCurrentThreadId();
    return {true, std::string(args)};
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    cv.notify_all();
  }
};

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(tarnel::shell::webview2::engineLoader(), nullptr) << "the stand-in engine is not beside the test";
    standIn<StandInFailFn>("StandInFail")(nullptr);
    standIn<StandInForgetFn>("StandInForget")();
    settings_ = tarnel::shell::mainWindowSettings();
    settings_.operations = {"Echo", "Slow"};
    settings_.call = [this](std::string_view op, std::string_view args) { return ops_.call(op, args); };
    takeFaults();
  }
  void TearDown() override {
    ops_.release();
    if (thread_.joinable()) {
      if (HWND w = mainWindow()) PostMessageW(w, WM_CLOSE, 0, 0);
      // A window that failed waits in its box until it is dismissed.
      for (int i = 0; i < 100 && !ended_; ++i) dismissBox(100ms);
      thread_.join();
    }
    // Whatever a real engine would have refused fails the test that did it.
    EXPECT_EQ(takeFaults(), "");
  }
  // Opens the window on a thread of its own, as main() does on its own.
  void open() {
    thread_ = std::thread([this] {
      windowThread_ = GetCurrentThreadId();
      result_ = shell_->run(settings_);
      ended_ = true;
    });
  }
  bool shown() {
    return waitFor([] { return mainWindow() && IsWindowVisible(mainWindow()); });
  }
  std::optional<std::string> ended() {
    EXPECT_TRUE(waitFor([this] { return ended_.load(); }));
    if (thread_.joinable()) thread_.join();
    return result_;
  }

  WindowSettings settings_;
  Operations ops_;
  std::unique_ptr<tarnel::shell::Shell> shell_ = tarnel::shell::newShell();
  std::thread thread_;
  std::atomic<DWORD> windowThread_{0};
  std::atomic<bool> ended_{false};
  std::optional<std::string> result_;
};

// Client size and place on the monitor, at the DPI the test run set (TARNEL_EXPECT_DPI).
TEST_F(Window, OpensCentredInTheWorkAreaAtItsLogicalSizeScaledForTheMonitor) {
  open();
  ASSERT_TRUE(shown());
  HWND w = mainWindow();
  const UINT dpi = tarnel::shell::webview2::windowDpi(w);
  if (const char* expected = std::getenv("TARNEL_EXPECT_DPI")) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(expected)));
  }
  RECT client, frame;
  GetClientRect(w, &client);
  GetWindowRect(w, &frame);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  const int wantW = MulDiv(1360, dpi, 96), wantH = MulDiv(860, dpi, 96);
  const int leastW = MulDiv(1100, dpi, 96), leastH = MulDiv(700, dpi, 96);
  const bool fits = (frame.right - frame.left) - client.right + wantW <= work.right - work.left &&
                    (frame.bottom - frame.top) - client.bottom + wantH <= work.bottom - work.top;
  if (fits) {
    EXPECT_EQ(client.right, wantW);
    EXPECT_EQ(client.bottom, wantH);
    EXPECT_LE(std::abs((frame.left - work.left) - (work.right - frame.right)), 1);
    EXPECT_LE(std::abs((frame.top - work.top) - (work.bottom - frame.bottom)), 1);
  } else {
    // A small screen: the title bar and its buttons on it, the page never below its minimum.
    EXPECT_GE(frame.top, work.top);
    EXPECT_GE(frame.left, work.left);
    EXPECT_GE(client.right, leastW);
    EXPECT_GE(client.bottom, leastH);
    if (frame.bottom - frame.top > work.bottom - work.top) {
      EXPECT_EQ(frame.top, work.top);
    }
  }
  if (std::getenv("TARNEL_EXPECT_SMALL")) {
    EXPECT_FALSE(fits) << "the screen was meant to be too small";
  }
  // Never made smaller than 1100×700 of client area.
  MINMAXINFO info{};
  SendMessageW(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x - ((frame.right - frame.left) - client.right), leastW);
  EXPECT_EQ(info.ptMinTrackSize.y - ((frame.bottom - frame.top) - client.bottom), leastH);
  // Before the page draws: the window's own colour, #F0F4F8.
  HDC dc = GetDC(w);
  const COLORREF painted = GetPixel(dc, client.right / 2, client.bottom / 2);
  ReleaseDC(w, dc);
  EXPECT_EQ(painted, RGB(0xF0, 0xF4, 0xF8));
}

TEST(WindowPlacement, ClampsToTheWorkAreaButNeverBelowTheMinimum) {
  using tarnel::shell::webview2::placeIn;
  const auto frame = [](tarnel::shell::webview2::Extent c, UINT dpi) {  // borders and title bar of that DPI
    return tarnel::shell::webview2::Extent{c.width + MulDiv(16, dpi, 96), c.height + MulDiv(39, dpi, 96)};
  };
  struct Case {
    RECT work;
    UINT dpi;
    RECT frame;
  } cases[] = {
      {{0, 0, 1920, 1040}, 96, {272, 70, 1648, 969}},        // fits: centred
      {{0, 0, 2560, 1400}, 144, {248, 25, 2312, 1374}},      // fits at 150%
      {{0, 0, 1366, 728}, 96, {0, 0, 1366, 739}},            // 1366×768 at 100%: top at the work area, min height
      {{0, 0, 1920, 1040}, 120, {100, 0, 1820, 1040}},       // 1920×1080 at 125%: as high as the work area
      {{0, 40, 1024, 768}, 96, {0, 40, 1116, 779}},          // smaller than the minimum: top-left kept on screen
  };
  for (const Case& c : cases) {
    const RECT r = placeIn(c.work, c.dpi, {1360, 860}, {1100, 700}, frame).frame;
    EXPECT_EQ(r.left, c.frame.left) << c.work.right << "x" << c.work.bottom << " at " << c.dpi;
    EXPECT_EQ(r.top, c.frame.top) << c.work.right << "x" << c.work.bottom << " at " << c.dpi;
    EXPECT_EQ(r.right, c.frame.right) << c.work.right << "x" << c.work.bottom << " at " << c.dpi;
    EXPECT_EQ(r.bottom, c.frame.bottom) << c.work.right << "x" << c.work.bottom << " at " << c.dpi;
  }
}

TEST_F(Window, LocksTheViewDownAndServesTheEmbeddedPage) {
  open();
  ASSERT_TRUE(shown());
  const std::string record = recordSoFar();
  for (const char* line : {
           "ui controller1.put_DefaultBackgroundColor({a=255 r=240 g=244 b=248})",
           "ui settings1.put_AreDefaultContextMenusEnabled(0)", "ui settings1.put_AreDevToolsEnabled(0)",
           "ui settings1.put_IsStatusBarEnabled(0)", "ui settings1.put_IsZoomControlEnabled(0)",
           "ui settings1.put_AreBrowserAcceleratorKeysEnabled(0)", "ui settings1.put_AreHostObjectsAllowed(0)",
           "ui settings1.put_IsPinchZoomEnabled(1)", "ui settings1.put_IsWebMessageEnabled(1)",
           "ui view1.AddWebResourceRequestedFilter(\"https://tarnel.invalid/*\", 0)",
           "ui view1.Navigate(\"https://tarnel.invalid/\")",
           "ui engine.requested(\"https://tarnel.invalid/\") -> 200",
       })
    EXPECT_NE(record.find(line), std::string::npos) << line;
  // The profile: %AppData%\<this program's file name>.
  EXPECT_NE(record.find("AppData\\Roaming\\webview2_window_tests.exe\", null)"), std::string::npos) << record.substr(0, 300);
  // Every file the page names is served; the window showed only after its page.
  EXPECT_EQ(count(record, "\") -> 200"), count(record, "engine.requested("));
  EXPECT_LT(record.find("get_IsSuccess"), record.find("MoveFocus"));

  const std::string page = raise("request", "https://tarnel.invalid/");
  EXPECT_EQ(page.rfind("200 OK\nContent-Type: text/html", 0), 0u) << page.substr(0, 200);
  EXPECT_NE(page.find("Content-Security-Policy: default-src 'none'; script-src 'self';"), std::string::npos);
  EXPECT_NE(page.find("X-Content-Type-Options: nosniff"), std::string::npos);
  const std::string missing = raise("request", "https://tarnel.invalid/assets/none.js");
  EXPECT_EQ(missing.rfind("404 Not Found\nContent-Type: text/html", 0), 0u) << missing;
  EXPECT_NE(missing.find("Content-Security-Policy:"), std::string::npos);
  EXPECT_NE(missing.find("<p>Not found</p>"), std::string::npos);
}

TEST_F(Window, AnswersEachCallOnTheWindowsThreadAndRefusesOtherOrigins) {
  open();
  ASSERT_TRUE(shown());
  standIn<StandInForgetFn>("StandInForget")();
  raise("message", R"({"id":7,"op":"Echo","args":[1,"x"]})");
  const std::string answer = R"(view1.PostWebMessageAsJson("{"id":7,"ok":true,"text":"[1,\"x\"]"}"))";
  ASSERT_TRUE(waitFor([&] { return recordSoFar().find(answer) != std::string::npos; })) << recordSoFar();
  EXPECT_NE(recordSoFar().find("ui " + answer), std::string::npos);
  EXPECT_NE(ops_.echoThread.load(), windowThread_.load());  // the operation itself ran elsewhere

  raise("message-from", "https://example.com/\n{\"id\":8,\"op\":\"Echo\",\"args\":[]}");
  EXPECT_TRUE(waitFor([] { return recordSoFar().find(R"("id":8,"ok":false)") != std::string::npos; }));
  EXPECT_NE(recordSoFar().find(tarnel::shell::kForeignOrigin), std::string::npos);
}

// A result too long for a web message is answered with the path it is held at and its count of
// parts, which the page's bridge fetches once from its own origin, through the window's resource
// handler.
TEST_F(Window, ALargeResultIsFetchedOnceFromThePageOrigin) {
  open();
  ASSERT_TRUE(shown());
  standIn<StandInForgetFn>("StandInForget")();
  const std::string big(70 * 1024, 'x');
  raise("message", (R"({"id":5,"op":"Echo","args":[")" + big + R"("]})").c_str());
  const std::string answered = R"("id":5,"ok":true,"text":")";
  std::string path;
  ASSERT_TRUE(waitFor([&] {
    const std::string record = recordSoFar();
    const size_t at = record.find(answered);
    if (at == std::string::npos) return false;
    const size_t from = at + answered.size();
    path = record.substr(from, record.find('"', from) - from);
    return true;
  })) << recordSoFar().substr(0, 2000);
  EXPECT_EQ(path.rfind("/results/", 0), 0u) << path;
  ASSERT_EQ(path.substr(path.size() - 8), "?parts=1");
  EXPECT_GE(path.size(), 9u + 32u + 8u);  // a name nobody can guess
  EXPECT_EQ(recordSoFar().find(big.substr(0, 1000)), std::string::npos);  // the text went in no message

  const std::string address = "https://tarnel.invalid" + path.substr(0, path.size() - 8) + "/0";
  const std::string first = raise("request", address.c_str());
  EXPECT_EQ(first.rfind("200 OK\nContent-Type: application/octet-stream\r\n", 0), 0u) << first.substr(0, 200);
  EXPECT_NE(first.find("Content-Security-Policy: default-src 'none';"), std::string::npos);
  EXPECT_EQ(first.substr(first.find("\n\n") + 2), "[\"" + big + "\"]");
  EXPECT_EQ(raise("request", address.c_str()).rfind("404 Not Found", 0), 0u);  // taken by the first fetch
}

// The view's bounds and visibility as the stand-in holds them, against the client area now.
std::string viewState() { return raise("bounds", ""); }
std::string filling(HWND w, const char* visibility = "visible") {
  RECT c;
  GetClientRect(w, &c);
  return "{" + std::to_string(c.left) + "," + std::to_string(c.top) + "," + std::to_string(c.right) + "," +
         std::to_string(c.bottom) + "} " + visibility;
}

TEST_F(Window, TheViewFillsTheWindowAndIsHiddenWhileItIsMinimised) {
  open();
  ASSERT_TRUE(shown());
  HWND w = mainWindow();
  EXPECT_EQ(viewState(), filling(w)) << "after show";

  SetWindowPos(w, nullptr, 0, 0, 1500, 980, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(waitFor([&] { return viewState() == filling(w); })) << "after resize: " << viewState() << " " << filling(w);
  const std::string restored = filling(w);

  ShowWindow(w, SW_MINIMIZE);
  ASSERT_TRUE(waitFor([&] { return IsIconic(w); }));
  // Hidden, its bounds those it had: nothing of it is drawn while the window is down.
  std::string kept = restored.substr(0, restored.find(' ')) + " hidden";
  EXPECT_TRUE(waitFor([&] { return viewState() == kept; })) << "minimised: " << viewState();

  ShowWindow(w, SW_RESTORE);
  ASSERT_TRUE(waitFor([&] { return !IsIconic(w); }));
  EXPECT_TRUE(waitFor([&] { return viewState() == filling(w); })) << "restored: " << viewState() << " " << filling(w);
  EXPECT_NE(recordSoFar().find("controller1.put_IsVisible(1)"), std::string::npos);

  // Moved to a monitor of another DPI: the window takes the size it is offered and the view
  // follows it.
  RECT frame;
  GetWindowRect(w, &frame);
  RECT offered{frame.left, frame.top, frame.left + (frame.right - frame.left) * 5 / 4,
               frame.top + (frame.bottom - frame.top) * 5 / 4};
  SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&offered));
  GetWindowRect(w, &frame);
  EXPECT_EQ(frame.right - frame.left, offered.right - offered.left);
  EXPECT_EQ(frame.bottom - frame.top, offered.bottom - offered.top);
  EXPECT_TRUE(waitFor([&] { return viewState() == filling(w); })) << "after a DPI change: " << viewState() << " " << filling(w);
}

// The stand-in refuses what a real engine refuses, so that a window doing it fails its tests.
TEST(StandIn, RefusesAnEngineOutsideASingleThreadedApartmentAndCallsFromAnotherThread) {
  using namespace tarnel::shell::webview2;
  using CreateFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  const auto create = standIn<CreateFn>("CreateCoreWebView2EnvironmentWithOptions");
  ASSERT_NE(create, nullptr);
  takeFaults();
  const auto ignore = [] { return handler<EnvironmentDone>([](HRESULT, ICoreWebView2Environment*) { return S_OK; }); };
  HRESULT fromMta = S_OK;
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    fromMta = create(nullptr, nullptr, nullptr, ignore().get());
    CoUninitialize();
  }).join();
  EXPECT_EQ(fromMta, RPC_E_CHANGED_MODE);
  EXPECT_EQ(takeFaults(), "loader.CreateCoreWebView2EnvironmentWithOptions: called outside a single-threaded apartment\n");

  HRESULT fromOther = S_OK, printFromOther = S_OK;
  using PdfDone = Handler<ICoreWebView2PrintToPdfCompletedHandler, IID_ICoreWebView2PrintToPdfCompletedHandler, HRESULT, BOOL>;
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
      Com<ICoreWebView2Environment> env;
      EXPECT_EQ(create(nullptr, nullptr, nullptr, handler<EnvironmentDone>([&](HRESULT, ICoreWebView2Environment* e) {
                                                      env.share(e);
                                                      return S_OK;
                                                    }).get()),
                S_OK);
      for (int i = 0; i < 500 && !env; ++i) {  // the engine answers through this thread's messages
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::this_thread::sleep_for(10ms);
      }
      ASSERT_TRUE(env);
      std::thread([&] {
        fromOther = env->CreateCoreWebView2Controller(
            nullptr, handler<ControllerDone>([](HRESULT, ICoreWebView2Controller*) { return S_OK; }).get());
      }).join();
      // A view's PrintToPdf, too, answers only the engine's thread.
      Com<ICoreWebView2Controller> controller;
      ASSERT_EQ(env->CreateCoreWebView2Controller(nullptr, handler<ControllerDone>([&](HRESULT, ICoreWebView2Controller* c) {
                                                              controller.share(c);
                                                              return S_OK;
                                                            }).get()),
                S_OK);
      for (int i = 0; i < 500 && !controller; ++i) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::this_thread::sleep_for(10ms);
      }
      ASSERT_TRUE(controller);
      Com<ICoreWebView2> view;
      Com<ICoreWebView2_7> view7;
      ASSERT_EQ(controller->get_CoreWebView2(view.put()), S_OK);
      ASSERT_EQ(view.query(IID_ICoreWebView2_7, view7), S_OK);
      std::thread([&] {
        printFromOther = view7->PrintToPdf(L"C:\\x.pdf", nullptr, handler<PdfDone>([](HRESULT, BOOL) { return S_OK; }).get());
      }).join();
    }
    CoUninitialize();
  }).join();
  EXPECT_EQ(fromOther, RPC_E_WRONG_THREAD);
  EXPECT_EQ(printFromOther, RPC_E_WRONG_THREAD);
  EXPECT_EQ(takeFaults(),
            "environment1.CreateCoreWebView2Controller: called from another thread than the engine's\n"
            "view1.PrintToPdf: called from another thread than the engine's\n");
}

// A thread already in the multithreaded apartment cannot hold the engine: the window does not
// open there, and asks the engine for nothing.
TEST_F(Window, DoesNotOpenOnAThreadOfTheMultithreadedApartment) {
  thread_ = std::thread([this] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    result_ = shell_->run(settings_);
    ended_ = true;
    CoUninitialize();
  });
  EXPECT_EQ(dismissBox(), "The program cannot go on: COM could not be started.");
  EXPECT_EQ(ended(), "COM could not be started");
  EXPECT_EQ(recordSoFar().find("CreateCoreWebView2EnvironmentWithOptions"), std::string::npos) << recordSoFar();
}

TEST_F(Window, KeysGoToThePageAfterActivationAndDropDownsFollowAMove) {
  open();
  ASSERT_TRUE(shown());
  HWND w = mainWindow();
  standIn<StandInForgetFn>("StandInForget")();
  // Another window comes to the front, then ours again (Alt+Tab).
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  SetForegroundWindow(other);
  SetForegroundWindow(w);
  EXPECT_TRUE(waitFor([] { return recordSoFar().find("ui controller1.MoveFocus(0)") != std::string::npos; }))
      << recordSoFar();
  DestroyWindow(other);
  RECT r;
  GetWindowRect(w, &r);
  SetWindowPos(w, nullptr, r.left + 40, r.top + 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(waitFor([] { return recordSoFar().find("ui controller1.NotifyParentWindowPositionChanged()") != std::string::npos; }));
}

TEST_F(Window, ABusyPageIsWaitedForAndACrashedOneReloadedOnce) {
  open();
  ASSERT_TRUE(shown());
  standIn<StandInForgetFn>("StandInForget")();
  // Unresponsive (reported every few seconds while the page is busy), a subframe's, the GPU's
  // and a utility process's end: the page is left as it is.
  for (const char* kind : {"2", "2", "2", "3", "6", "7"}) raise("process-failed", kind);
  EXPECT_TRUE(IsWindow(mainWindow()));
  EXPECT_EQ(recordSoFar().find("Navigate"), std::string::npos) << recordSoFar();
  // The page's process ends: loaded again once, at #recovered.
  raise("process-failed", "1");
  EXPECT_TRUE(waitFor([] { return recordSoFar().find(R"(view1.Navigate("https://tarnel.invalid/#recovered"))") != std::string::npos; }));
  EXPECT_TRUE(IsWindow(mainWindow()));
  // A second time: the program ends, with its reason in a box and for the error line.
  raise("process-failed", "1");
  EXPECT_EQ(dismissBox(), "The program cannot go on: the page's web process crashed.");
  EXPECT_EQ(ended(), "the page's web process crashed");
}

TEST_F(Window, TheEnginesEndEndsTheProgram) {
  open();
  ASSERT_TRUE(shown());
  raise("process-failed", "0");
  EXPECT_EQ(dismissBox(), "The program cannot go on: the web engine's process ended.");
  EXPECT_EQ(ended(), "the web engine's process ended");
}

TEST_F(Window, AnAnswerForThePageBeforeAReloadNeverReachesThePageAfter) {
  open();
  ASSERT_TRUE(shown());
  raise("message", R"({"id":1,"op":"Slow","args":[]})");
  raise("process-failed", "1");  // reloaded; the new page numbers its calls from 1 again
  ASSERT_TRUE(waitFor([] { return recordSoFar().find("#recovered") != std::string::npos; }));
  standIn<StandInForgetFn>("StandInForget")();
  raise("message", R"({"id":1,"op":"Echo","args":["new"]})");
  ASSERT_TRUE(waitFor([] { return recordSoFar().find("PostWebMessageAsJson") != std::string::npos; }));
  ops_.release();
  std::this_thread::sleep_for(500ms);
  const std::string record = recordSoFar();
  EXPECT_EQ(count(record, "PostWebMessageAsJson"), 1u) << record;
  EXPECT_EQ(record.find("slow"), std::string::npos) << record;
}

TEST_F(Window, OtherOriginsAndWindowsAreRefusedAndThePrintWindowIsLockedDown) {
  open();
  ASSERT_TRUE(shown());
  struct Case {
    const char* event;
    const char* argument;  // null: a target the engine cannot give
    const char* outcome;
  } refused[] = {
      {"navigate", "https://example.com/", "cancelled"},
      {"navigate", "https://tarnel.invalid.example.com/", "cancelled"},
      {"navigate", "http://tarnel.invalid/", "cancelled"},
      {"new-window", "https://example.com/", "refused"},
      {"new-window", "https://tarnel.invalid/", "refused"},
      {"new-window", nullptr, "refused"},
  };
  for (const Case& c : refused) EXPECT_EQ(raise(c.event, c.argument), c.outcome) << c.event << " " << (c.argument ? c.argument : "(unreadable)");

  // The report's print window: a window of ours, its view under the same settings.
  standIn<StandInForgetFn>("StandInForget")();
  EXPECT_EQ(raise("new-window", "about:blank"), "opened view2 (completed ok)");
  const std::string record = recordSoFar();
  for (const char* line : {"settings2.put_AreDefaultContextMenusEnabled(0)", "settings2.put_AreDevToolsEnabled(0)",
                           "settings2.put_IsZoomControlEnabled(0)", "settings2.put_AreBrowserAcceleratorKeysEnabled(0)",
                           "settings2.put_AreHostObjectsAllowed(0)"})
    EXPECT_NE(record.find(line), std::string::npos) << line;
  EXPECT_LT(record.find("settings2.put_AreDevToolsEnabled"), record.find("put_NewWindow"));  // before the page gets it
  HWND print = FindWindowW(L"TarnelAccountingPrintWindow", nullptr);
  ASSERT_NE(print, nullptr);
  EXPECT_TRUE(IsWindowVisible(print));
  EXPECT_EQ(GetWindow(print, GW_OWNER), mainWindow());
  EXPECT_EQ(raise("popup-navigate", "https://example.com/"), "cancelled");
  EXPECT_EQ(raise("popup-navigate", "https://tarnel.invalid/"), "cancelled");
  EXPECT_EQ(raise("popup-new-window", "about:blank"), "refused");
  raise("close-requested", "");  // the printout's window.close()
  EXPECT_TRUE(waitFor([] { return FindWindowW(L"TarnelAccountingPrintWindow", nullptr) == nullptr; }));
  EXPECT_NE(recordSoFar().find("controller2.Close()"), std::string::npos);
  EXPECT_TRUE(IsWindow(mainWindow()));
}

// A view that is not locked down is never shown: the program ends with the setting's name.
// The user's Documents folder pointed at a fresh folder while the test lives, so the PDF lands
// where the test looks and nowhere of the user's; put back as it was afterwards. Through the
// folder's value under User Shell Folders, which the known folder is read from (the test's
// Wine has no SHSetKnownFolderPath).
class DocumentsFolderHere {
 public:
  static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  DocumentsFolderHere() {
    wchar_t old[MAX_PATH * 2] = {};
    DWORD size = sizeof old, type = 0;
    had_ = RegGetValueW(HKEY_CURRENT_USER, kKey, L"Personal", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type,
                        old, &size) == ERROR_SUCCESS;
    if (had_) old_.assign(old), oldType_ = type;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Under a Persian name, as a Persian user's profile folder is.
    path_ = std::wstring(temp) + L"tarnel-\u0627\u0633\u0646\u0627\u062f-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(path_.c_str(), nullptr);
    moved_ = put(REG_SZ, path_);
  }
  ~DocumentsFolderHere() {
    if (had_) put(oldType_, old_);
    else RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"Personal");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  bool moved() const { return moved_; }
  std::string path() const { return tarnel::platform::narrow(path_); }

 private:
  static bool put(DWORD type, const std::wstring& value) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"Personal", type, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  std::wstring old_, path_;
  DWORD oldType_ = REG_EXPAND_SZ;
  bool had_ = false, moved_ = false;
};

// SaveInvoicePdf as the program wires it: the shell's writer and documents folder, the App's
// file name and opener. The engine prints on the window's thread while the call waits on its own;
// the page size is the paper asked for; a print the engine does not finish leaves no file.
TEST_F(Window, SavesTheSalesInvoiceAsAPdfInTheDocumentsFolderAndOpensIt) {
  DocumentsFolderHere documents;
  ASSERT_TRUE(documents.moved());
  open();
  ASSERT_TRUE(shown());
  tarnel::api::Client client{"https://127.0.0.1:9/accounting/api.php", 1s};
  tarnel::app::App app{client};
  std::vector<std::string> opened;
  app.fileOpener = [&](const std::string& path) {
    opened.push_back(path);
    return true;
  };
  app.pdfWriter = tarnel::shell::pdfWriter();
  app.documentsFolder = tarnel::shell::documentsFolder;
  ASSERT_TRUE(app.pdfWriter);
  EXPECT_EQ(tarnel::shell::documentsFolder(), documents.path());
  standIn<StandInForgetFn>("StandInForget")();

  const std::string html = "<!DOCTYPE html><html lang=\"fa\" dir=\"rtl\"><body><h1>صورتحساب فروش کالا و خدمات</h1></body></html>";
  const tarnel::json::Value saved = app.SaveInvoicePdf(html, "۱۲", "A5");
  const std::string path = documents.path() + "\\sales-invoice-12.pdf";
  EXPECT_EQ(tarnel::json::write(saved), R"({"message":)" + tarnel::json::write(tarnel::json::Value("فایل PDF صورتحساب ذخیره و باز شد: " + path)) +
                                            R"(,"opened":true,"path":)" + tarnel::json::write(tarnel::json::Value(path)) +
                                            R"(,"success":true})");
  EXPECT_EQ(opened, std::vector<std::string>{path});
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_NE(pdf.find("/MediaBox [0 0 419.5 595.3]"), std::string::npos) << pdf;  // A5 in points
  const std::string record = recordSoFar();
  for (const char* step : {"ui view2.NavigateToString(", "ui settings2.put_IsScriptEnabled(0)", "ui environment1.CreatePrintSettings()",
                           "ui view2.PrintToPdf(", "ui controller2.Close()"})
    EXPECT_NE(record.find(step), std::string::npos) << step << "\n" << record;
  EXPECT_EQ(record.find("thread "), std::string::npos) << record;  // nothing asked of the engine off its thread

  // The engine refuses: the page is told, and the name claimed for the file is let go.
  standIn<StandInFailFn>("StandInFail")("PrintToPdf");
  const tarnel::json::Value refused = app.SaveInvoicePdf(html, "13", "A4");
  standIn<StandInFailFn>("StandInFail")(nullptr);
  EXPECT_EQ(tarnel::json::write(refused), R"({"message":"خطا در ساخت فایل PDF صورتحساب","success":false})");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(documents.path() + "\\sales-invoice-13.pdf")));
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(Window, ASettingThatDoesNotTakeEndsTheProgramUnshown) {
  struct Case {
    const char* method;
    const char* name;
  } cases[] = {
      {"put_DefaultBackgroundColor", "background colour"},
      {"put_AreDefaultContextMenusEnabled", "default context menus off"},
      {"put_AreDevToolsEnabled", "developer tools off"},
      {"put_IsStatusBarEnabled", "status bar off"},
      {"put_IsZoomControlEnabled", "keyboard and wheel zoom off"},
      {"put_AreBrowserAcceleratorKeysEnabled", "browser keys off"},
      {"put_AreHostObjectsAllowed", "host objects off"},
      {"put_IsPinchZoomEnabled", "pinch zoom on"},
  };
  for (const Case& c : cases) {
    standIn<StandInFailFn>("StandInFail")(c.method);
    standIn<StandInForgetFn>("StandInForget")();
    ended_ = false;
    shell_ = tarnel::shell::newShell();
    open();
    const std::string reason = std::string("the web view's settings could not be applied (") + c.name + ")";
    EXPECT_EQ(dismissBox(), "The program cannot go on: " + reason + ".");
    EXPECT_EQ(ended(), reason);
    EXPECT_EQ(recordSoFar().find("Navigate"), std::string::npos) << c.method;
    EXPECT_EQ(recordSoFar().find("MoveFocus"), std::string::npos) << c.method;
  }
}

TEST_F(Window, ClosingWithACallInFlightReturnsAtOnceAndAnswersNothing) {
  open();
  ASSERT_TRUE(shown());
  raise("message", R"({"id":3,"op":"Slow","args":[]})");
  ASSERT_TRUE(waitFor([this] { return shell_->callsInFlight() >= 1; }));
  PostMessageW(mainWindow(), WM_CLOSE, 0, 0);
  EXPECT_EQ(ended(), std::nullopt);
  EXPECT_GE(shell_->callsInFlight(), 1u);  // main() then ends the process with status 0
  ops_.release();
  EXPECT_TRUE(waitFor([this] { return shell_->callsInFlight() == 0; }));
  const std::string record = recordSoFar();
  EXPECT_NE(record.find("controller1.Close()"), std::string::npos);
  EXPECT_EQ(record.find("PostWebMessageAsJson"), std::string::npos) << record;
}

}  // namespace

int main(int argc, char** argv) {
  // `--close-main-window`: the program's window, run beside the stand-in by tests/windows/run.sh,
  // is asked to close as its close button would. `--main-window-open`: whether it is there.
  if (argc == 2 && std::string(argv[1]) == "--close-main-window") {
    HWND w = mainWindow();
    return w && PostMessageW(w, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  if (argc == 2 && std::string(argv[1]) == "--main-window-open") return mainWindow() ? 0 : 1;
  // As the program's manifest says: per-monitor DPI awareness (version 2).
  using SetAwarenessFn = BOOL(WINAPI*)(HANDLE);
  if (auto set = reinterpret_cast<SetAwarenessFn>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext"))))
    set(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
