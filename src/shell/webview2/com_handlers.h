// COM references and the engine's completion and event handlers as functions of ours, shared by
// the main window and the print window.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <WebView2.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "platform/wide_text.h"

namespace tarnel::shell::webview2 {

// A text the engine allocated, freed with the task allocator.
inline std::string takeText(LPWSTR text) {
  // Copied before the free, so the caller's pointer is dead afterwards; null gives an empty
  // string.
  std::string s = text ? platform::narrow(text) : std::string();
  if (text) CoTaskMemFree(text);
  return s;
}

// Owns one COM reference.
template <typename T>
class Com {
 public:
  Com() = default;
  // Adopts the reference `p` already carries, without an AddRef; a borrowed pointer goes through
  // share() instead.
  explicit Com(T* p) : p_(p) {}
  // Two owners of one counted reference would release it twice, so there is no copying, and
  // declaring these also leaves the class without a move.
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { reset(); }
  // Adopts `p` as the constructor does, and with no argument just lets go of what is held.
  void reset(T* p = nullptr) {
    if (p_) p_->Release();
    p_ = p;
  }
  // Takes a reference of its own to `p`.
  void share(T* p) {
    // The AddRef comes before reset() releases the old pointer. If `p` is the object already held
    // with a count of 1, it goes to 2 and back to 1; the other order would destroy it first.
    if (p) p->AddRef();
    reset(p);
  }
  // A borrowed pointer: no reference is added, so it is good only while someone still holds one.
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // For out parameters: the old reference is released and the pointer nulled first, so a call that
  // writes nothing leaves this empty, and a reference it does write is owned here.
  T** put() {
    reset();
    return &p_;
  }
  template <typename U>
  HRESULT query(REFIID iid, Com<U>& out) const {
    // A successful QueryInterface adds a reference for its result, which `out` then owns. With
    // nothing held, `out` keeps what it had.
    return p_ ? p_->QueryInterface(iid, reinterpret_cast<void**>(out.put())) : E_POINTER;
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
    // The handler answers only to IUnknown and its own interface; any other request gets a null
    // pointer.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Iid)) {
      *out = static_cast<I*>(this);
      // The pointer handed out carries its own reference, which the receiver must release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because the members are gone after the delete; the atomic
    // decrement lets just one caller see zero.
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  // Interface arguments are borrowed for the call: a function that keeps one must take its own
  // reference, for example with share(). What it returns goes back to the engine as the HRESULT.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  // Starts at 1, the creator's reference, which the Com from handler() adopts. When the engine
  // adds its own the count is 2, then 1 once that Com goes, and the engine's last Release deletes
  // the handler.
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
using CloseRequested = Handler<ICoreWebView2WindowCloseRequestedEventHandler,
                               IID_ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>;

// A new handler, handed to the engine (which keeps its own reference) by `.get()`; ours goes
// at the end of the statement.
template <typename H, typename F>
Com<H> handler(F&& fn) {
  // Returned as a temporary built in place, which works although Com can be neither copied nor
  // moved.
  return Com<H>(new H(std::forward<F>(fn)));
}

}  // namespace tarnel::shell::webview2
