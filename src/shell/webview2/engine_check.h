// The web engine check of the Windows window, before any window is shown: the WebView2
// runtime must be there in version 94.0.992.31 or newer, else the user is offered its install.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace tarnel::shell::webview2 {

inline constexpr std::wstring_view kMinimumEngine = L"94.0.992.31";

// True when `version` (as the loader reports it, "120.0.2210.91" or "120.0.2210.91 beta") is
// `minimum` or newer, compared part by part as numbers; false for text that is no version.
bool engineVersionAtLeast(std::wstring_view version, std::wstring_view minimum);

// The engine's loader: WebView2Loader.dll from the program's own folder, loaded once.
HMODULE engineLoader();

// The installed engine's version text; nothing when the loader or the engine is missing.
std::optional<std::wstring> installedEngineVersion();

// Why the window cannot start for want of an engine, and whether the user has been told
// already (declined the install, or saw its error box).
struct EngineProblem {
  std::string reason;
  bool userTold = false;
};

// Runs the check. Nothing when the engine is fit (or was installed now).
std::optional<EngineProblem> ensureEngine();

// Whether the open `file` (named `path`) carries a valid Authenticode signature whose signer's
// certificate names `signer` as its subject and organisation, on a chain that ends in one of
// that vendor's own roots. Downloaded installers are run only after this says yes.
bool signedBy(HANDLE file, const std::wstring& path, std::wstring_view signer);
// The same for the file at `path`, opened for the check.
bool signedBy(const std::wstring& path, std::wstring_view signer);

}  // namespace tarnel::shell::webview2
