#include "shell/webview2/engine_check.h"

#include <softpub.h>
#include <wincrypt.h>
#include <winhttp.h>
#include <wintrust.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <string>
#include <vector>

#include "net/winhttp_session.h"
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
// The bootstrapper is a few megabytes; nothing bigger or slower is taken for it.
constexpr int kStepLimitMs = 60 * 1000;
constexpr auto kDownloadLimit = std::chrono::minutes(5);
constexpr unsigned long long kDownloadMaxBytes = 64ull * 1024 * 1024;
// The installer downloads the runtime itself; past this it is not waited for.
constexpr DWORD kInstallLimitMs = 15 * 60 * 1000;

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

// Closes a handle at the end of its scope.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE && h) CloseHandle(h);
  }
};
struct InternetHandle {
  HINTERNET h = nullptr;
  ~InternetHandle() {
    if (h) WinHttpCloseHandle(h);
  }
};

// Downloads `url` (https only, redirects only to https) into the new file `path`, within the
// overall time and size limits.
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

  const auto deadline = std::chrono::steady_clock::now() + kDownloadLimit;
  InternetHandle session{net::openWinHttpSession(L"tarnel-accounting", 0)};
  InternetHandle connect{session.h ? WinHttpConnect(session.h, host.c_str(), parts.nPort, 0) : nullptr};
  InternetHandle request{connect.h ? WinHttpOpenRequest(connect.h, L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                        WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE)
                                   : nullptr};
  if (!request.h) return false;
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  WinHttpSetTimeouts(request.h, kStepLimitMs, kStepLimitMs, kStepLimitMs, kStepLimitMs);
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.h, nullptr) ||
      !WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX) ||
      status != 200)
    return false;

  bool ok = true;
  {
    Handle file{CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return false;
    std::vector<char> buffer(64 * 1024);
    unsigned long long total = 0;
    for (;;) {
      DWORD got = 0;
      if (std::chrono::steady_clock::now() > deadline ||
          !WinHttpReadData(request.h, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
        ok = false;
        break;
      }
      if (got == 0) break;
      total += got;
      DWORD written = 0;
      if (total > kDownloadMaxBytes || !WriteFile(file.h, buffer.data(), got, &written, nullptr) || written != got) {
        ok = false;
        break;
      }
    }
  }
  if (!ok) DeleteFileW(path.c_str());
  return ok;
}

// Runs the installer and waits for it, within the limit; true when it ended with status 0.
bool runInstaller(const std::wstring& path) {
  std::wstring commandLine = L"\"" + path + L"\" /silent /install";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  Handle thread{process.hThread};
  Handle child{process.hProcess};
  if (WaitForSingleObject(child.h, kInstallLimitMs) != WAIT_OBJECT_0) return false;
  DWORD code = 1;
  GetExitCodeProcess(child.h, &code);
  return code == 0;
}

// The signer's certificate names `signer` as both its subject and its organisation.
bool namesSigner(PCCERT_CONTEXT cert, std::wstring_view signer) {
  auto attribute = [cert](const char* oid) {
    wchar_t name[256];
    const DWORD n = CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(oid), name, 256);
    return n > 1 ? std::wstring(name, n - 1) : std::wstring();
  };
  return attribute(szOID_COMMON_NAME) == signer && attribute(szOID_ORGANIZATION_NAME) == signer;
}

// The chain ends in one of the vendor's own roots (its product or its application root), not
// merely in any root the machine trusts.
bool endsInVendorRoot(PCCERT_CHAIN_CONTEXT chain) {
  CERT_CHAIN_POLICY_PARA para{};
  para.cbSize = sizeof para;
  para.dwFlags = MICROSOFT_ROOT_CERT_CHAIN_POLICY_CHECK_APPLICATION_ROOT_FLAG;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  return chain && CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_MICROSOFT_ROOT, chain, &para, &status) &&
         status.dwError == 0;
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

bool signedBy(HANDLE file, const std::wstring& path, std::wstring_view signer) {
  WINTRUST_FILE_INFO info{};
  info.cbStruct = sizeof info;
  info.pcwszFilePath = path.c_str();
  info.hFile = file;  // the bytes checked are the bytes of this open file
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG trust = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  bool ok = false;
  if (trust == ERROR_SUCCESS) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* sgnr = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    ok = sgnr && sgnr->csCertChain > 0 && sgnr->pasCertChain[0].pCert &&
         namesSigner(sgnr->pasCertChain[0].pCert, signer) && endsInVendorRoot(sgnr->pChainContext);
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return ok;
}

bool signedBy(const std::wstring& path, std::wstring_view signer) {
  Handle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr)};
  return file.h != INVALID_HANDLE_VALUE && signedBy(file.h, path, signer);
}

std::optional<EngineProblem> ensureEngine() {
  if (!engineLoader()) return EngineProblem{"WebView2Loader.dll is missing beside the program"};
  const std::optional<std::wstring> version = installedEngineVersion();
  if (version && engineVersionAtLeast(*version, kMinimumEngine)) return std::nullopt;

  const std::wstring question =
      std::wstring(version ? L"This program needs a newer Microsoft Edge WebView2 Runtime (version "
                           : L"This program needs the Microsoft Edge WebView2 Runtime (version ") +
      std::wstring(kMinimumEngine) + L" or newer), which is not installed on this computer.\n\n" +
      L"Press OK to download and install it now, or Cancel to quit.";
  if (MessageBoxW(nullptr, question.c_str(), L"Missing requirements", MB_OKCANCEL | MB_ICONWARNING |
                  MB_SETFOREGROUND) != IDOK)
    return EngineProblem{"the WebView2 runtime is not installed and its installation was declined", true};

  // Only into the user's private folder: in a shared one another user could swap the file
  // between its check and its start.
  const platform::PrivateDir folder = platform::privateTempDir();
  if (folder.path.empty()) {
    errorBox(L"The WebView2 Runtime installer could not be downloaded: no private folder for it.");
    return EngineProblem{"the WebView2 runtime installer has no private folder (" + folder.error + ")", true};
  }
  const std::wstring installer =
      widen(folder.path) + L"\\tarnel-webview2-setup-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  DeleteFileW(installer.c_str());
  if (!download(kBootstrapperUrl, installer)) {
    errorBox(L"The WebView2 Runtime installer could not be downloaded.");
    return EngineProblem{"the WebView2 runtime installer could not be downloaded", true};
  }
  // Downloaded code runs only with the vendor's valid signature, and the file checked is the
  // file run: it is held open, readable by others but writable by nobody, from the check until
  // the installer has ended.
  std::optional<EngineProblem> problem;
  {
    Handle hold{CreateFileW(installer.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (hold.h == INVALID_HANDLE_VALUE || !signedBy(hold.h, installer, kVendorSigner)) {
      errorBox(L"The downloaded WebView2 Runtime installer is not signed by its vendor; it was not run.");
      problem = EngineProblem{"the downloaded WebView2 runtime installer is not signed by its vendor", true};
    } else if (!runInstaller(installer)) {
      errorBox(L"The WebView2 Runtime could not be installed.");
      problem = EngineProblem{"the WebView2 runtime could not be installed", true};
    }
  }
  DeleteFileW(installer.c_str());
  if (problem) return problem;
  const std::optional<std::wstring> after = installedEngineVersion();
  if (!after || !engineVersionAtLeast(*after, kMinimumEngine)) {
    errorBox(L"The WebView2 Runtime could not be installed.");
    return EngineProblem{"the WebView2 runtime could not be installed", true};
  }
  return std::nullopt;
}

}  // namespace tarnel::shell::webview2
