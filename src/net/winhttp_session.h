// A WinHTTP session that goes through the proxy the user set in Windows' settings (Windows 8.1
// and later: WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY); on older systems, which refuse that access
// type, the proxy set for WinHTTP with netsh.
#pragma once

#include <windows.h>
#include <winhttp.h>

namespace tarnel::net {

inline HINTERNET openWinHttpSession(const wchar_t* agent, DWORD flags) {
#ifndef WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
  constexpr DWORD WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY = 4;
#endif
  HINTERNET session = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, flags);
  if (!session && GetLastError() == ERROR_INVALID_PARAMETER)
    session = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, flags);
  return session;
}

}  // namespace tarnel::net
