// The libcurl transport against a real local HTTPS server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "test_server.h"
#include "watch_log.h"

using namespace std::chrono_literals;
using tarnel::net::HttpResult;
using tarnel::net::makeHttpClient;
using tarnel::testing::Reply;
using tarnel::testing::TestServer;
using tarnel::testing::WatchLog;
using tarnel::testing::expectShownGrowingInPlace;
using Outcome = HttpResult::Outcome;
using Mode = Reply::Mode;

namespace {

// Long enough for a TLS handshake under the sanitizers, far shorter than the stalls.
constexpr std::chrono::milliseconds kShortLimit{1500};
constexpr std::chrono::milliseconds kStall{30000};

std::chrono::milliseconds since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t);
}

TEST(HttpClient, PostSendsBodyAndContentTypeOnlyAndReturnsStatusAndBody) {
  TestServer server;
  server.reply({.status = 201, .body = "reply-body"});
  auto http = makeHttpClient(5s, TestServer::caPem());
  // Large enough that libcurl would otherwise ask for 100-continue.
  const std::string body(200 * 1024, 'x');
  const HttpResult r = http->post(server.url(), body, "application/json");
  ASSERT_EQ(r.outcome, Outcome::Ok);
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body, "reply-body");
  const auto req = server.lastRequest();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/accounting/api.php");
  EXPECT_EQ(req.body, body);
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_FALSE(req.header("Expect"));
  EXPECT_FALSE(req.header("User-Agent"));
  EXPECT_FALSE(req.header("Authorization"));
  EXPECT_FALSE(req.header("Accept-Encoding"));
}

// A reply of stated length is shown to the watcher as it grows, in place, then said to be over,
// also when it breaks off; one without a stated length (sent in chunks) is never shown.
TEST(HttpClient, AWatcherSeesTheBodyGrowInPlace) {
  TestServer server;
  std::string big(3 << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
  server.reply({.body = big});
  auto http = makeHttpClient(5s, TestServer::caPem());
  WatchLog w;
  const HttpResult r = http->post(server.url(), "{}", "application/json", &w);
  ASSERT_EQ(r.outcome, Outcome::Ok);
  EXPECT_EQ(r.body, big);
  expectShownGrowingInPlace(w, r.body);

  const std::string prefix = big.substr(0, 1 << 20);
  server.reply({.status = 200, .body = prefix, .mode = Mode::ResetAfterHeader, .statedLength = big.size()});
  WatchLog cut;
  EXPECT_EQ(http->post(server.url(), "{}", "application/json", &cut).outcome, Outcome::FailedDuringBody);
  ASSERT_FALSE(cut.views.empty());
  EXPECT_LE(cut.views.back().size(), prefix.size());
  EXPECT_EQ(cut.overs, 1);
  EXPECT_EQ(cut.grewAfterOver, 0);

  server.reply({.status = 200, .body = prefix, .mode = Mode::ResetAfterHeader});
  WatchLog chunked;
  EXPECT_EQ(http->post(server.url(), "{}", "application/json", &chunked).outcome, Outcome::FailedDuringBody);
  EXPECT_TRUE(chunked.views.empty());
}

TEST(HttpClient, ConnectionsAreReused) {
  TestServer server;
  server.reply({.status = 200, .body = "ok"});
  auto http = makeHttpClient(5s, TestServer::caPem());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(http->post(server.url(), "{}", "application/json").ok());
  ASSERT_TRUE(http->get(server.url("/x")).ok());
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 4u);
  for (const auto& r : reqs) EXPECT_EQ(r.clientPort, reqs.front().clientPort);
  // A second client keeps connections of its own.
  auto other = makeHttpClient(5s, TestServer::caPem());
  EXPECT_TRUE(other->get(server.url("/x")).ok());
  EXPECT_NE(server.lastRequest().clientPort, reqs.front().clientPort);
  EXPECT_EQ(server.requestCount(), 5u);
}

// Calls from several threads at once: each runs on a connection of its own, and afterwards
// the connections are reused rather than opened anew for every call.
TEST(HttpClient, ConcurrentCallsReuseTheirConnections) {
  TestServer server;
  server.reply({.status = 200, .body = "ok"});
  auto http = makeHttpClient(10s, TestServer::caPem());
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    callers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) failures += !http->post(server.url(), "{}", "application/json").ok();
    });
  for (auto& c : callers) c.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<int> connections;
  for (const auto& r : server.requests()) connections.insert(r.clientPort);
  EXPECT_EQ(server.requestCount(), static_cast<size_t>(kThreads * kEach));
  EXPECT_LE(connections.size(), static_cast<size_t>(kThreads));
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The first line a client sends to a plain TCP listener on loopback, which then hangs up.
class FirstLine {
 public:
  FirstLine() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char ch;
      while (::recv(c, &ch, 1, 0) == 1 && ch != '\n') line_ += ch;
      ::close(c);
    });
  }
  ~FirstLine() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  std::string line() {
    if (thread_.joinable()) thread_.join();
    return line_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string line_;
};

TEST(HttpClient, ProxiesFromTheEnvironmentServeOnlyOtherMachines) {
  TestServer server;
  server.reply({.status = 200, .body = "ok"});
  FirstLine proxy;
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
  ScopedEnv https("https_proxy", proxyUrl.c_str());
  ScopedEnv upper("HTTPS_PROXY", proxyUrl.c_str());
  auto http = makeHttpClient(5s, TestServer::caPem());
  // This machine is reached directly, the proxy notwithstanding.
  EXPECT_TRUE(http->post(server.url(), "{}", "application/json").ok());
  // Another machine is reached through the proxy.
  EXPECT_EQ(http->get("https://books.example.invalid/accounting/lastet.json").outcome, Outcome::FailedBeforeHeader);
  EXPECT_EQ(proxy.line().rfind("CONNECT books.example.invalid:443 ", 0), 0u) << proxy.line();
}

struct FailureCase {
  const char* name;
  Reply reply;
  std::chrono::milliseconds limit;
  Outcome expected;
  long status;
};

TEST(HttpClient, FailuresSayWhetherTheHeaderHadArrived) {
  tarnel::net::preloadSystemCertificates();
  const FailureCase cases[] = {
      {"slow header", {.body = "{}", .mode = Mode::DelayBeforeHeader, .delay = kStall}, kShortLimit,
       Outcome::FailedBeforeHeader, 0},
      {"reset before header", {.mode = Mode::ResetBeforeHeader}, 5000ms, Outcome::FailedBeforeHeader, 0},
      {"stall after header", {.status = 200, .body = "{\"succ", .mode = Mode::StallAfterHeader, .delay = kStall},
       kShortLimit, Outcome::FailedDuringBody, 200},
      {"stall after header, no body yet", {.status = 503, .mode = Mode::StallAfterHeader, .delay = kStall},
       kShortLimit, Outcome::FailedDuringBody, 503},
      {"reset after header", {.status = 200, .body = "{\"succ", .mode = Mode::ResetAfterHeader}, 5000ms,
       Outcome::FailedDuringBody, 200},
      {"slow but within the limit", {.status = 200, .body = "abc", .mode = Mode::StallAfterHeader, .delay = 100ms},
       5000ms, Outcome::Ok, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.reply(c.reply);
    auto http = makeHttpClient(c.limit, TestServer::caPem());
    const auto start = std::chrono::steady_clock::now();
    const HttpResult r = http->post(server.url(), "{}", "application/json");
    EXPECT_EQ(r.outcome, c.expected);
    EXPECT_EQ(r.status, c.status);
    EXPECT_LT(since(start), c.limit + 2000ms);
  }
}

TEST(HttpClient, TransportFailuresBeforeAnyReply) {
  TestServer server;
  server.reply({.body = "{}"});
  // Not trusted: without the test CA the system store alone must reject the server.
  auto untrusted = makeHttpClient(5s);
  EXPECT_EQ(untrusted->post(server.url(), "{}", "application/json").outcome, Outcome::FailedBeforeHeader);
  auto http = makeHttpClient(5s, TestServer::caPem());
  // The right server under a name its certificate does not carry.
  EXPECT_EQ(http->get("https://localhost:" + std::to_string(server.port()) + "/").outcome,
            Outcome::FailedBeforeHeader);
  // Plain HTTP is never used, even when asked for.
  EXPECT_EQ(http->get("http://127.0.0.1:" + std::to_string(server.port()) + "/").outcome,
            Outcome::FailedBeforeHeader);
  EXPECT_EQ(server.requestCount(), 0u);
  // Nothing listening.
  int freePort;
  {
    TestServer gone;
    freePort = gone.port();
  }
  EXPECT_EQ(http->get("https://127.0.0.1:" + std::to_string(freePort) + "/").outcome,
            Outcome::FailedBeforeHeader);
  // The trusted client still works after those failures.
  EXPECT_TRUE(http->get(server.url()).ok());
}

TEST(HttpClient, GetCanStopAfterANon200Header) {
  TestServer server;
  tarnel::net::preloadSystemCertificates();
  server.reply({.status = 404, .body = "<html>", .mode = Mode::StallAfterHeader, .delay = kStall});
  auto http = makeHttpClient(10s, TestServer::caPem());
  const auto start = std::chrono::steady_clock::now();
  HttpResult r = http->get(server.url("/accounting/lastet.json"), {.stopUnlessOk = true});
  EXPECT_EQ(r.outcome, Outcome::Ok);
  EXPECT_TRUE(r.bodySkipped);
  EXPECT_EQ(r.status, 404);
  EXPECT_LT(since(start), 5000ms);
  EXPECT_EQ(server.lastRequest().method, "GET");

  // A 200 is read whole, and a stall in it is a read failure.
  server.reply({.status = 200, .body = "{\"ver", .mode = Mode::StallAfterHeader, .delay = kStall});
  auto shortLimit = makeHttpClient(kShortLimit, TestServer::caPem());
  r = shortLimit->get(server.url(), {.stopUnlessOk = true});
  EXPECT_EQ(r.outcome, Outcome::FailedDuringBody);
  server.reply({.status = 200, .body = "{\"version\":\"1\"}"});
  r = http->get(server.url(), {.stopUnlessOk = true});
  EXPECT_EQ(r.outcome, Outcome::Ok);
  EXPECT_FALSE(r.bodySkipped);
  EXPECT_EQ(r.body, "{\"version\":\"1\"}");
}

TEST(HttpClient, CountsPemCertificates) {
  EXPECT_EQ(tarnel::net::countPemCertificates(TestServer::caPem()), 1);
  EXPECT_EQ(tarnel::net::countPemCertificates(TestServer::caPem() + TestServer::caPem()), 2);
  EXPECT_EQ(tarnel::net::countPemCertificates("not a certificate"), 0);
  EXPECT_EQ(tarnel::net::countPemCertificates(""), 0);
}

}  // namespace
