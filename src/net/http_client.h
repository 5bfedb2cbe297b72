// The HTTP transport the host talks through: one POST or GET, whole body in memory.
// Failures are values; a failure says whether the reply's header had arrived, because
// callers report "could not connect" and "could not read the reply" differently.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarnel::net {

struct HttpResult {
  enum class Outcome {
    Ok,                   // status and the whole body
    FailedBeforeHeader,   // no reply: resolve, connect, TLS, or the time limit before the header
    FailedDuringBody,     // the header arrived (status is set), then the body broke or timed out
  };
  Outcome outcome = Outcome::FailedBeforeHeader;
  long status = 0;
  std::string body;
  // GET with stopUnlessOk: the status was not 200 and the body was deliberately not read.
  bool bodySkipped = false;

  bool ok() const { return outcome == Outcome::Ok; }
};

struct GetOptions {
  // Stop right after the header when the status is not 200, so a reply that then stalls
  // is reported by its status rather than as a read failure.
  bool stopUnlessOk = false;
  // When set, the body is handed over piece by piece as it arrives instead of being kept in
  // `body` (a download need not fit in memory); returning false stops the exchange, which then
  // ends as a failure during the body. With stopUnlessOk only a 200 reply's body comes here.
  std::function<bool(std::string_view piece)> onBody;
};

// A reply that states its length gets the room for all of it at its first bytes, up to this
// size: beyond any reply we expect, it only gets the room it earns as it arrives.
inline constexpr std::size_t kLargestRoomTaken = std::size_t{256} << 20;

// Told of a reply's body while it arrives, on the exchange's thread. Neither call throws.
class BodyWatcher {
 public:
  virtual ~BodyWatcher() = default;
  // The body so far, after each piece: the same text each time, longer, at the same place. Only
  // for a reply that states its length and is given its whole room at its first bytes; else
  // (and on a platform that does not watch) never, and the body is only there once whole.
  virtual void grew(std::string_view soFar) = 0;
  // The exchange is over, whatever its outcome: called at least whenever grew was, before the
  // body is moved or let go. After it returns, nothing may read what grew named.
  virtual void over() = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Safe to call from several threads at once. `watcher`, when given, is told of the reply's
  // body as it comes.
  virtual HttpResult post(const std::string& url, std::string_view body, std::string_view contentType,
                          BodyWatcher* watcher = nullptr) = 0;
  virtual HttpResult get(const std::string& url, GetOptions options = {}) = 0;
};

// The platform's implementation: libcurl on Linux, WinHTTP on Windows. `timeout` covers one
// whole exchange, connect to the last body byte. TLS peers are always verified against the system store plus `extraCaPem` (zero
// or more PEM certificates), which is trusted in addition, never instead.
std::unique_ptr<HttpClient> makeHttpClient(std::chrono::milliseconds timeout,
                                               std::string_view extraCaPem = {});

// Reads the system CA store now rather than on the first TLS connection (it is read once
// per process and takes a noticeable moment).
void preloadSystemCertificates();

// Number of certificates in PEM text that OpenSSL accepts; 0 for text that holds none.
int countPemCertificates(std::string_view pem);

}  // namespace tarnel::net
