#include "shell/webview2/view_settings.h"

#include "shell/webview2/com_handlers.h"

namespace tarnel::shell::webview2 {
namespace {

struct Setting {
  const char* name;
  HRESULT (*apply)(ICoreWebView2Settings5*);
};

// Every setting the program chooses; the rest keep the engine's defaults.
constexpr Setting kSettings[] = {
    {"default context menus off", [](ICoreWebView2Settings5* s) { return s->put_AreDefaultContextMenusEnabled(FALSE); }},
    {"developer tools off", [](ICoreWebView2Settings5* s) { return s->put_AreDevToolsEnabled(FALSE); }},
    {"status bar off", [](ICoreWebView2Settings5* s) { return s->put_IsStatusBarEnabled(FALSE); }},
    {"keyboard and wheel zoom off", [](ICoreWebView2Settings5* s) { return s->put_IsZoomControlEnabled(FALSE); }},
    {"browser keys off", [](ICoreWebView2Settings5* s) { return s->put_AreBrowserAcceleratorKeysEnabled(FALSE); }},
    {"host objects off", [](ICoreWebView2Settings5* s) { return s->put_AreHostObjectsAllowed(FALSE); }},
    {"pinch zoom on", [](ICoreWebView2Settings5* s) { return s->put_IsPinchZoomEnabled(TRUE); }},
    {"web messages on", [](ICoreWebView2Settings5* s) { return s->put_IsWebMessageEnabled(TRUE); }},
    {"scripts on", [](ICoreWebView2Settings5* s) { return s->put_IsScriptEnabled(TRUE); }},
    {"script dialogs on", [](ICoreWebView2Settings5* s) { return s->put_AreDefaultScriptDialogsEnabled(TRUE); }},
};

}  // namespace

std::optional<std::string> lockDown(ICoreWebView2Controller* controller, ICoreWebView2* view, const Rgba& background) {
  Com<ICoreWebView2Controller2> controller2;
  if (FAILED(controller->QueryInterface(IID_ICoreWebView2Controller2, reinterpret_cast<void**>(controller2.put()))) ||
      FAILED(controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, background.r, background.g, background.b})))
    return std::string("background colour");
  Com<ICoreWebView2Settings> settings;
  Com<ICoreWebView2Settings5> settings5;
  if (FAILED(view->get_Settings(settings.put())) || !settings || FAILED(settings.query(IID_ICoreWebView2Settings5, settings5)))
    return std::string("settings");
  for (const Setting& s : kSettings)
    if (FAILED(s.apply(settings5.get()))) return std::string(s.name);
  return std::nullopt;
}

}  // namespace tarnel::shell::webview2
