// A local HTTPS server for tests: listens on 127.0.0.1 (random port) with a certificate for
// that address only (not "localhost"), issued by a throw-away CA made at test time, answers every request with a reply the test
// chose, and records what it received.
//
//   tarnel::testing::TestServer server;
//   server.reply({.status = 500, .body = R"({"success":false})"});
//   auto http = tarnel::net::makeHttpClient(5s, server.caPem());
//   http->post(server.url(), "{}", "application/json");
//   server.lastRequest().body ... server.lastRequest().header("content-type")
//
// Any path and method is answered. Stalls end when the test sets the stall's length,
// when the client goes away, or when the server is destroyed, so tests never hang on it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  int clientPort = 0;  // the same port on two requests means one reused connection

  // Value of the first header named `name` (any letter case), if it was sent.
  std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
  enum class Mode {
    Normal,             // status, content type and body
    DelayBeforeHeader,  // wait `delay`, then answer normally
    StallAfterHeader,   // send the header and `body` (a prefix), then send nothing more for `delay`
    ResetBeforeHeader,  // drop the connection with a TCP reset instead of answering
    ResetAfterHeader,   // send the header and `body` (a prefix), then reset
  };
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  Mode mode = Mode::Normal;
  std::chrono::milliseconds delay{60000};
  // StallAfterHeader and ResetAfterHeader: the whole body's length to state, of which `body` is
  // sent (0: none stated, the body goes in chunks).
  std::size_t statedLength = 0;
};

class TestServer {
 public:
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const;
  // https://127.0.0.1:PORT + path.
  std::string url(std::string_view path = "/accounting/api.php") const;
  // The CA that issued the server's certificate: PEM text, and a file holding it.
  static const std::string& caPem();
  static const std::string& caFile();

  // Every following request gets this reply.
  void reply(Reply r);
  // Or: a reply chosen per request.
  void setHandler(std::function<Reply(const RecordedRequest&)> handler);

  std::vector<RecordedRequest> requests() const;
  RecordedRequest lastRequest() const;  // empty when nothing arrived
  size_t requestCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnel::testing
