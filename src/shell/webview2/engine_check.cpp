#include "shell/webview2/engine_check.h"

#include <softpub.h>
#include <wincrypt.h>
#include <winhttp.h>
#include <wintrust.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "platform/wide_text.h"

namespace tarnel::shell::webview2 {
namespace {

using platform::narrow;
using platform::widen;

// The engine vendor's bootstrap installer (a small program that downloads and installs the
// runtime), and the name its Authenticode signature must carry.
constexpr const wchar_t* kBootstrapperUrl = L"https://go.microsoft.com/fwlink/p/?LinkId=2124703";
constexpr std::wstring_view kVendorSigner = L"Microsoft Corporation";
constexpr int kDownloadLimitMs = 5 * 60 * 1000;

using GetVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// Numeric parts of "a.b.c.d" up to the first character that is neither a digit nor a dot.
bool parseVersion(std::wstring_view text, std::vector<unsigned long>& parts) {
  parts.clear();
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    unsigned long value = 0;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
      value = value * 10 + static_cast<unsigned long>(text[i] - L'0');
      if (value > 0xFFFFFFFFul) return false;
      ++i;
    }
    parts.push_back(value);
    if (i < text.size() && text[i] == L'.') {
      ++i;
      if (i == text.size()) return false;
      continue;
    }
    break;
  }
  if (parts.empty()) return false;
  return i == text.size() || text[i] == L' ';
}

// Downloads `url` (https only, redirects only to https) into `path`.
bool download(const wchar_t* url, const std::wstring& path) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url, 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  bool ok = false;
  HINTERNET session = WinHttpOpen(L"tarnel-accounting", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connect = session ? WinHttpConnect(session, host.c_str(), parts.nPort, 0) : nullptr;
  HINTERNET request = connect ? WinHttpOpenRequest(connect, L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                   WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE)
                              : nullptr;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (request) {
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    WinHttpSetTimeouts(request, kDownloadLimitMs, kDownloadLimitMs, kDownloadLimitMs, kDownloadLimitMs);
    DWORD status = 0;
    DWORD size = sizeof status;
    if (WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
        WinHttpReceiveResponse(request, nullptr) &&
        WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) &&
        status == 200) {
      file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
  }
  if (file != INVALID_HANDLE_VALUE) {
    std::vector<char> buffer(64 * 1024);
    ok = true;
    for (;;) {
      DWORD got = 0;
      if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
        ok = false;
        break;
      }
      if (got == 0) break;
      DWORD written = 0;
      if (!WriteFile(file, buffer.data(), got, &written, nullptr) || written != got) {
        ok = false;
        break;
      }
    }
    CloseHandle(file);
    if (!ok) DeleteFileW(path.c_str());
  }
  if (request) WinHttpCloseHandle(request);
  if (connect) WinHttpCloseHandle(connect);
  if (session) WinHttpCloseHandle(session);
  return ok;
}

// Runs the installer and waits for it; true when it ended with status 0.
bool runInstaller(const std::wstring& path) {
  std::wstring commandLine = L"\"" + path + L"\" /silent /install";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code == 0;
}

void errorBox(const wchar_t* text) { MessageBoxW(nullptr, text, L"Error", MB_OK | MB_ICONERROR | MB_SETFOREGROUND); }

}  // namespace

bool engineVersionAtLeast(std::wstring_view version, std::wstring_view minimum) {
  std::vector<unsigned long> have;
  std::vector<unsigned long> need;
  if (!parseVersion(version, have) || !parseVersion(minimum, need)) return false;
  const size_t n = std::max(have.size(), need.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned long a = i < have.size() ? have[i] : 0;
    const unsigned long b = i < need.size() ? need[i] : 0;
    if (a != b) return a > b;
  }
  return true;
}

HMODULE engineLoader() {
  static HMODULE loader = [] {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return static_cast<HMODULE>(nullptr);
    std::wstring path(self, n);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"WebView2Loader.dll";
    // By full path: never a DLL of that name from the current folder or the search path.
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }();
  return loader;
}

std::optional<std::wstring> installedEngineVersion() {
  HMODULE loader = engineLoader();
  if (!loader) return std::nullopt;
  auto getVersion = reinterpret_cast<GetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!getVersion) return std::nullopt;
  LPWSTR text = nullptr;
  const HRESULT hr = getVersion(nullptr, &text);
  if (FAILED(hr) || !text) {
    if (text) CoTaskMemFree(text);
    return std::nullopt;
  }
  std::wstring version(text);
  CoTaskMemFree(text);
  return version;
}

bool signedBy(const std::wstring& path, std::wstring_view signer) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG trust = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  bool ok = false;
  if (trust == ERROR_SUCCESS) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* sgnr = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (sgnr && sgnr->csCertChain > 0 && sgnr->pasCertChain[0].pCert) {
      wchar_t name[256];
      const DWORD n = CertGetNameStringW(sgnr->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name,
                                         256);
      ok = n > 1 && std::wstring_view(name, n - 1) == signer;
    }
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return ok;
}

std::optional<std::string> ensureEngine() {
  if (!engineLoader()) return std::string("WebView2Loader.dll is missing beside the program");
  const std::optional<std::wstring> version = installedEngineVersion();
  if (version && engineVersionAtLeast(*version, kMinimumEngine)) return std::nullopt;

  const std::wstring question =
      std::wstring(version ? L"This program needs a newer Microsoft Edge WebView2 Runtime (version "
                           : L"This program needs the Microsoft Edge WebView2 Runtime (version ") +
      std::wstring(kMinimumEngine) + L" or newer), which is not installed on this computer.\n\n" +
      L"Press OK to download and install it now, or Cancel to quit.";
  if (MessageBoxW(nullptr, question.c_str(), L"Missing requirements", MB_OKCANCEL | MB_ICONWARNING |
                  MB_SETFOREGROUND) != IDOK)
    return std::string("the WebView2 runtime is not installed and its installation was declined");

  const platform::PrivateDir folder = platform::privateTempDir();
  const std::wstring installer = widen(folder.path.empty() ? platform::tempDir() : folder.path) +
                                 L"\\tarnel-webview2-setup-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  DeleteFileW(installer.c_str());
  if (!download(kBootstrapperUrl, installer)) {
    errorBox(L"The WebView2 Runtime installer could not be downloaded.");
    return std::string("the WebView2 runtime installer could not be downloaded");
  }
  // Downloaded code runs only with the vendor's valid signature, and the file checked is the
  // file run: nobody may write to it from the check until the installer has ended.
  HANDLE hold = CreateFileW(installer.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hold == INVALID_HANDLE_VALUE || !signedBy(installer, kVendorSigner)) {
    if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
    DeleteFileW(installer.c_str());
    errorBox(L"The downloaded WebView2 Runtime installer is not signed by its vendor; it was not run.");
    return std::string("the downloaded WebView2 runtime installer is not signed by its vendor");
  }
  const bool installed = runInstaller(installer);
  CloseHandle(hold);
  DeleteFileW(installer.c_str());
  const std::optional<std::wstring> after = installedEngineVersion();
  if (!installed || !after || !engineVersionAtLeast(*after, kMinimumEngine)) {
    errorBox(L"The WebView2 Runtime could not be installed.");
    return std::string("the WebView2 runtime could not be installed");
  }
  return std::nullopt;
}

}  // namespace tarnel::shell::webview2
