// The update manager against a real local HTTPS server.
#include "update/manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_server.h"

using namespace std::chrono_literals;
using tarnel::testing::Reply;
using tarnel::testing::TestServer;
using Mode = Reply::Mode;

namespace tarnel::update {
namespace {

// The texts the user sees, exactly.
const std::string kCannotCheck = "بررسی بروزرسانی ممکن نشد";
const std::string kUnavailable = "سرور بروزرسانی در دسترس نیست";
const std::string kCannotRead = "خطا در خواندن اطلاعات بروزرسانی";
const std::string kInvalid = "فایل اطلاعات بروزرسانی نامعتبر است";
const std::string kNoVersion = "نسخه جدید مشخص نشده است";

// Rounds down to whole milliseconds. The steady clock cannot jump when the system time is set, so
// the bound checked in TransportFailures holds on a machine that adjusts its clock mid-test.
std::chrono::milliseconds since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t);
}

// Hands the manager the test server's CA, which it needs to accept the certificate. The limit
// applies to one whole check, so a test that expects a stall passes a shorter one than the default
// 5 seconds.
std::unique_ptr<Manager> managerFor(const TestServer& server,
                                    std::chrono::milliseconds limit = 5s) {
  return NewManager(server.url("/accounting/lastet.json"), limit, TestServer::caPem());
}

TEST(UpdateManager, ReadsTheManifestWithOneGet) {
  TestServer server;
  server.reply({.body = R"({"version":"1.2.0","mandatory":true,"download_url":"https://x/setup.exe",
                "changelog":"\u0641 fixes","checksum":"abc","min_version":"0.9"})"});
  auto m = managerFor(server);
  EXPECT_EQ(m->CurrentVersion(), "1.0.0");
  const CheckResult r = m->Check();
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.manifest->Version, "1.2.0");
  EXPECT_TRUE(r.manifest->Mandatory);
  EXPECT_EQ(r.manifest->DownloadURL, "https://x/setup.exe");
  EXPECT_EQ(r.manifest->Changelog, "\xd9\x81 fixes");
  EXPECT_EQ(r.manifest->Checksum, "abc");
  EXPECT_EQ(r.manifest->MinVersion, "0.9");
  EXPECT_TRUE(m->NeedsUpdate(*r.manifest));

  // Exactly one request: a probe before the GET or a silent retry would raise the count. It is an
  // ASSERT because lastRequest() below means nothing without a request.
  ASSERT_EQ(server.requestCount(), 1u);
  const auto req = server.lastRequest();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.path, "/accounting/lastet.json");
  EXPECT_EQ(req.body, "");
  EXPECT_FALSE(req.header("Authorization"));
}

TEST(UpdateManager, ManifestKeysByTheReadingRules) {
  struct Case {
    const char* name;
    std::string body;
    std::string version;  // expected Version when the check succeeds
    bool mandatory;
    std::string error;  // expected error, empty for success
  };
  // The rows separate two refusals. A text that is not one JSON object, or a known key of the
  // wrong type, gives kInvalid, even when the key is one the version comparison does not need. A
  // readable manifest whose version is missing, empty or null gives kNoVersion, and a top-level
  // null counts as a manifest with nothing set.
  const Case cases[] = {
      {"extra keys are ignored", R"({"version":"1.0.1","notes":[1,{"a":null}],"size":5})", "1.0.1",
       false, ""},
      {"other letter case matches", R"({"VERSION":"2.0.0","Mandatory":true,"Download_URL":"u"})",
       "2.0.0", true, ""},
      {"null leaves the default", R"({"version":"1.0.0","mandatory":null,"changelog":null})",
       "1.0.0", false, ""},
      {"blanks around the value", " \n{\"version\":\"1.0.0\"}\r\n\t", "1.0.0", false, ""},
      {"version as a number", R"({"version":1.1})", "", false, kInvalid},
      {"mandatory as a text", R"({"version":"1.1","mandatory":"true"})", "", false, kInvalid},
      {"wrong type under an unused key", R"({"version":"1.1","checksum":5})", "", false, kInvalid},
      {"not JSON", "<html>not found</html>", "", false, kInvalid},
      {"empty body", "", "", false, kInvalid},
      {"something after the value", R"({"version":"1.1"} x)", "", false, kInvalid},
      {"an array", R"([{"version":"1.1"}])", "", false, kInvalid},
      {"a text", R"("1.1")", "", false, kInvalid},
      {"missing version", R"({"mandatory":true})", "", false, kNoVersion},
      {"empty version", R"({"version":""})", "", false, kNoVersion},
      {"null version", R"({"version":null})", "", false, kNoVersion},
      {"top-level null", "null", "", false, kNoVersion},
  };
  // One server and one manager serve all rows, so a refused manifest must leave nothing behind
  // that changes the next check.
  TestServer server;
  auto m = managerFor(server);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reply({.body = c.body});
    const CheckResult r = m->Check();
    // An empty expected error marks a success row. ASSERT_TRUE guards the dereference of
    // r.manifest, and its failure ends the whole test, not just this row.
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error;
      EXPECT_EQ(r.manifest->Version, c.version);
      EXPECT_EQ(r.manifest->Mandatory, c.mandatory);
    } else {
      EXPECT_FALSE(r.ok());
      EXPECT_EQ(r.error, c.error);
    }
  }
}

TEST(UpdateManager, TransportFailures) {
  struct Case {
    const char* name;
    Reply reply;
    std::string error;
  };
  // How far the exchange got decides the error. Failing before a status arrives gives
  // kCannotCheck, a status other than success gives kUnavailable whatever the body holds, and a
  // good status whose body breaks off gives kCannotRead. The 204 row shows that success here does
  // not mean every 2xx status.
  const Case cases[] = {
      {"404", {.status = 404, .body = "<h1>Not Found</h1>", .contentType = "text/html"},
       kUnavailable},
      {"500 with a manifest", {.status = 500, .body = R"({"version":"9.0.0"})"}, kUnavailable},
      {"204", {.status = 204, .body = ""}, kUnavailable},
      // Judged by the status alone: a stalling error page is not waited for.
      {"404 then a stall", {.status = 404, .body = "<h1>", .mode = Mode::StallAfterHeader},
       kUnavailable},
      {"no answer within the limit", {.body = "{}", .mode = Mode::DelayBeforeHeader}, kCannotCheck},
      {"connection reset", {.mode = Mode::ResetBeforeHeader}, kCannotCheck},
      {"stall after the header", {.body = R"({"vers)", .mode = Mode::StallAfterHeader},
       kCannotRead},
      {"reset during the body", {.body = R"({"vers)", .mode = Mode::ResetAfterHeader},
       kCannotRead},
  };
  TestServer server;
  // Short, but long enough for a TLS handshake under the sanitizers.
  auto m = managerFor(server, 2s);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reply(c.reply);
    const auto start = std::chrono::steady_clock::now();
    const CheckResult r = m->Check();
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, c.error);
    // The limit covers the whole exchange; a stall never keeps the check waiting longer.
    EXPECT_LT(since(start), 8s);
  }
}

TEST(UpdateManager, UnreachableOrUntrustedServerCannotBeChecked) {
  // The inner scope destroys the server before the check runs, leaving just its former port
  // number, so the connection finds no listener there.
  int port;
  {
    TestServer gone;
    port = gone.port();
  }
  auto closed = NewManager("https://127.0.0.1:" + std::to_string(port) + "/accounting/lastet.json",
                           2s, TestServer::caPem());
  EXPECT_EQ(closed->Check().error, kCannotCheck);

  // Without the test CA the server's certificate is not trusted, and nothing is read.
  TestServer server;
  // The reply is a well-formed manifest, so a manager that skipped certificate verification would
  // succeed and fail this test.
  server.reply({.body = R"({"version":"9.9.9"})"});
  auto untrusted = NewManager(server.url("/accounting/lastet.json"), 2s, "");
  const CheckResult r = untrusted->Check();
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, kCannotCheck);
}

TEST(UpdateManager, ConcurrentChecksShareTheManager) {
  TestServer server;
  server.reply({.body = R"({"version":"1.0.1"})"});
  auto m = managerFor(server);
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i) {
    // The lambda captures by reference, so the manager, the counter and the server must outlive
    // the threads. The counter is atomic because four threads may raise it at once.
    threads.emplace_back([&] {
      if (m->Check().ok()) ++ok;
    });
  }
  // Joining comes before the count is read, and destroying a thread that is still joinable would
  // end the process.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 4);
}

// Scheme, host and port are kept, while the API's path and query are replaced by the fixed
// manifest path. An address without a path gets the same one, and an IPv6 host keeps its brackets.
TEST(UpdateManager, ManifestLivesOnTheServersOrigin) {
  EXPECT_EQ(manifestUrlFor("https://127.0.0.1:18443/accounting/api.php"),
            "https://127.0.0.1:18443/accounting/lastet.json");
  EXPECT_EQ(manifestUrlFor("https://acc.example.ir/accounting/api.php?x=1"),
            "https://acc.example.ir/accounting/lastet.json");
  EXPECT_EQ(manifestUrlFor("https://[::1]:8443"), "https://[::1]:8443/accounting/lastet.json");
}

}  // namespace
}  // namespace tarnel::update
