// The Windows program's HttpClient: WinHTTP. (On Windows, makeHttpClient of
// net/http_client.h returns this one, so the callers stay the same on both systems.)
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "net/http_client.h"

namespace tarnel::net {

// `timeout` covers one whole exchange, connect to the last body byte. TLS peers are always
// verified against the system's store; the CAs in `extraCaPem` are trusted in addition,
// checked by our own code on the server's chain (see winhttp_http_client.cpp).
std::unique_ptr<HttpClient> makeWinHttpClient(std::chrono::milliseconds timeout, std::string_view extraCaPem = {});

}  // namespace tarnel::net
