// The WinHTTP client against tests/windows/https_peer.py, which tests/windows/run.sh starts
// and names in TARNEL_PEER ("PINNED SELF FOREIGN WRONGNAME" ports) and TARNEL_PEER_DIR (its
// certificates, as a Windows path). Without them the suite is skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/winhttp_http_client.h"
#include "watch_log.h"

namespace {

using namespace std::chrono_literals;
using tarnel::net::HttpResult;
using Outcome = HttpResult::Outcome;
using tarnel::testing::WatchLog;
using tarnel::testing::expectShownGrowingInPlace;

struct Peer {
  int pinned = 0, self = 0, foreign = 0, wrongName = 0;
  std::string dir;
  bool ok() const { return pinned && self && foreign && wrongName && !dir.empty(); }
  std::string url(int port, const std::string& path, const std::string& host = "127.0.0.1") const {
    return "https://" + host + ":" + std::to_string(port) + path;
  }
  std::string pem(const std::string& name) const {
    std::ifstream in(dir + "\\" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

const Peer& peer() {
  static const Peer p = [] {
    Peer p;
    const char* ports = std::getenv("TARNEL_PEER");
    const char* dir = std::getenv("TARNEL_PEER_DIR");
    if (ports && dir) {
      std::istringstream in(ports);
      in >> p.pinned >> p.self >> p.foreign >> p.wrongName;
      p.dir = dir;
    }
    return p;
  }();
  return p;
}

class WinHttpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!peer().ok()) GTEST_SKIP() << "no HTTPS peer (run tests/windows/run.sh)";
  }
  static std::unique_ptr<tarnel::net::HttpClient> client(std::chrono::milliseconds limit = 10s,
                                                         const std::string& ca = "ca.pem") {
    return tarnel::net::makeWinHttpClient(limit, ca.empty() ? std::string() : peer().pem(ca));
  }
};

TEST_F(WinHttpClient, PostsTheBodyWithItsContentTypeAndReadsTheReply) {
  auto http = client();
  const std::string body = "{\"action\":\"login\",\"data\":\"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85\"}";
  const HttpResult r = http->post(peer().url(peer().pinned, "/echo?x=1"), body, "application/json");
  ASSERT_EQ(r.outcome, Outcome::Ok);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("\"method\": \"POST\""), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("\"path\": \"/echo?x=1\""), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("\"contentType\": \"application/json\""), std::string::npos) << r.body;
  // The body arrives byte for byte (the peer writes non-ASCII as \u escapes).
  EXPECT_NE(r.body.find("\\u0633\\u0644\\u0627\\u0645"), std::string::npos) << r.body;

  const HttpResult g = http->get(peer().url(peer().pinned, "/echo"));
  ASSERT_EQ(g.outcome, Outcome::Ok);
  EXPECT_NE(g.body.find("\"method\": \"GET\""), std::string::npos) << g.body;
}

TEST_F(WinHttpClient, AnyStatusIsAReplyAndRedirectsAreNotFollowed) {
  auto http = client();
  struct Case {
    std::string path;
    long status;
    std::string body;
  } cases[] = {
      {"/status/500?body=%7B%22success%22%3Afalse%7D", 500, "{\"success\":false}"},
      {"/status/404?body=missing", 404, "missing"},
      {"/status/201?body=", 201, ""},
      {"/redirect", 302, "moved"},
  };
  for (const Case& c : cases) {
    const HttpResult r = http->post(peer().url(peer().pinned, c.path), "{}", "application/json");
    EXPECT_EQ(r.outcome, Outcome::Ok) << c.path;
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }
  const HttpResult big = http->get(peer().url(peer().pinned, "/big?n=3000000"));
  ASSERT_EQ(big.outcome, Outcome::Ok);
  EXPECT_EQ(big.body.size(), 3000000u);
}

// A reply of stated length is shown to the watcher as it grows, in place, then said to be over;
// also when it breaks off.
TEST_F(WinHttpClient, AWatcherSeesTheBodyGrowInPlace) {
  auto http = client();
  WatchLog w;
  const HttpResult big = http->post(peer().url(peer().pinned, "/big?n=3000000"), "{}", "application/json", &w);
  ASSERT_EQ(big.outcome, Outcome::Ok);
  ASSERT_EQ(big.body.size(), 3000000u);
  expectShownGrowingInPlace(w, big.body);

  WatchLog cut;
  EXPECT_EQ(http->post(peer().url(peer().pinned, "/reset-after-header"), "{}", "application/json", &cut).outcome,
            Outcome::FailedDuringBody);
  EXPECT_EQ(cut.overs, 1);
  EXPECT_EQ(cut.grewAfterOver, 0);
}

// Which certificates the client accepts: the pinned CA's, as chain or as a self-signed
// server certificate, for the right name only; never one from another CA, and nothing
// at all that the system does not know when no CA is pinned.
TEST_F(WinHttpClient, TrustsThePinnedCaInAdditionAndNothingElse) {
  struct Case {
    const char* what;
    int port;
    std::string host;
    std::string ca;
    bool accepted;
  } cases[] = {
      {"chain to the pinned CA, by IP address", peer().pinned, "127.0.0.1", "ca.pem", true},
      {"chain to the pinned CA, by name", peer().pinned, "localhost", "ca.pem", true},
      {"self-signed certificate pinned", peer().self, "127.0.0.1", "self.pem", true},
      {"no CA pinned", peer().pinned, "127.0.0.1", "", false},
      {"another CA pinned", peer().pinned, "127.0.0.1", "self.pem", false},
      {"certificate from a CA nobody pinned", peer().foreign, "127.0.0.1", "ca.pem", false},
      {"pinned CA, certificate for another name", peer().wrongName, "127.0.0.1", "ca.pem", false},
      {"pinned CA, address not in the certificate", peer().pinned, "127.0.0.2", "ca.pem", false},
  };
  for (const Case& c : cases) {
    auto http = client(10s, c.ca);
    // Twice: the second exchange may take the path remembered from the first.
    for (int i = 0; i < 2; ++i) {
      const HttpResult r = http->post(peer().url(c.port, "/echo", c.host), "{\"secret\":1}", "application/json");
      if (c.accepted) {
        EXPECT_EQ(r.outcome, Outcome::Ok) << c.what;
        EXPECT_EQ(r.status, 200) << c.what;
      } else {
        EXPECT_EQ(r.outcome, Outcome::FailedBeforeHeader) << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
      }
    }
  }
}

// One time limit covers the whole exchange: before the header it is a connect failure,
// after it a read failure, however the server trickles; either way the call returns close
// to the limit, not when the server gives up.
TEST_F(WinHttpClient, OneTimeLimitSplitsBeforeAndDuringTheBody) {
  struct Case {
    std::string path;
    Outcome outcome;
    long status;
  } cases[] = {
      {"/stall-before-header", Outcome::FailedBeforeHeader, 0},
      {"/stall-after-header", Outcome::FailedDuringBody, 200},
      {"/trickle", Outcome::FailedDuringBody, 200},
      {"/reset-after-header", Outcome::FailedDuringBody, 200},
  };
  auto http = client(1500ms);
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const HttpResult r = http->post(peer().url(peer().pinned, c.path), "{}", "application/json");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.outcome, c.outcome) << c.path;
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_LT(took, 6s) << c.path;
  }
  // The client is still good for the next exchange.
  EXPECT_EQ(http->get(peer().url(peer().pinned, "/echo")).outcome, Outcome::Ok);
}

TEST_F(WinHttpClient, StopUnlessOkReportsTheStatusWithoutWaitingForTheBody) {
  auto http = client(5s);
  const auto start = std::chrono::steady_clock::now();
  const HttpResult r = http->get(peer().url(peer().pinned, "/stall-after-header?status=404"), {.stopUnlessOk = true});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(r.outcome, Outcome::Ok);
  EXPECT_TRUE(r.bodySkipped);
  EXPECT_EQ(r.status, 404);
}

TEST_F(WinHttpClient, ServesCallsFromSeveralThreadsAtOnce) {
  auto http = client();
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const std::string path = "/status/200?body=" + std::to_string(t * 100 + i);
        const HttpResult r = http->post(peer().url(peer().pinned, path), "{}", "application/json");
        if (r.ok() && r.body == std::to_string(t * 100 + i)) ++ok[t];
        else ADD_FAILURE() << "thread " << t << " call " << i << ": outcome " << static_cast<int>(r.outcome)
                           << " status " << r.status << " body " << r.body;
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(ok[t], 5) << "thread " << t;
}

TEST_F(WinHttpClient, AddressesThatAreNotHttpsFailBeforeAnyExchange) {
  auto http = client();
  for (const char* url : {"http://127.0.0.1:1/echo", "ftp://127.0.0.1/x", "not a url", ""}) {
    const HttpResult r = http->get(url);
    EXPECT_EQ(r.outcome, Outcome::FailedBeforeHeader) << url;
  }
}

}  // namespace
