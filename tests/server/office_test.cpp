// The server as an office network meets it: slow and numerous clients, a burst of logins,
// the certificate for the office's names, private files and backups.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "json/writer.h"
#include "payloads.h"
#include "server_process.h"

using namespace tarnel;
using namespace tarnel::server::testing;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

int connectTcp(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True once the server has closed its side (end of file or a reset is readable).
bool closedByServer(int fd, int waitMs) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, waitMs) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

TEST(Office, ASlowClientIsCutOffAtTheDeadline) {
  ServerProcess server({}, {"--request-timeout", "2"});
  // A real TLS session that then sends its request one byte every half second.
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  int fd = connectTcp(server.port());
  ASSERT_GE(fd, 0);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  ASSERT_EQ(SSL_connect(ssl), 1);
  const std::string request = "POST /accounting/api.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 400\r\n\r\n" +
                              std::string(400, ' ');
  auto start = Clock::now();
  bool cut = false;
  // Once the server has shut the socket, the next write or the one after it fails.
  for (size_t i = 0; i < request.size() && msSince(start) < 10000; ++i) {
    if (SSL_write(ssl, &request[i], 1) != 1) {
      cut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  double held = msSince(start);
  SSL_free(ssl);
  ::close(fd);
  SSL_CTX_free(ctx);
  EXPECT_TRUE(cut);
  EXPECT_GE(held, 1500);
  EXPECT_LT(held, 5000) << "the slow client held its worker past the deadline";
  EXPECT_NE(server.log().find(" 127.0.0.1 connection timed out"), std::string::npos) << server.log();
  // Meanwhile and afterwards everyone else is served.
  EXPECT_TRUE(server.call("list_invoices", json::Value::object()).success());
}

TEST(Office, ConnectionsBeyondTheCapAreClosedAndTheServerRecovers) {
  ServerProcess server({}, {"--request-timeout", "2"});
  const auto start = Clock::now();
  // Far more silent connections than workers plus queue: the excess is closed at once.
  std::vector<int> fds;
  for (int i = 0; i < 160; ++i) fds.push_back(connectTcp(server.port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int closedEarly = 0;
  for (int fd : fds) closedEarly += fd < 0 || closedByServer(fd, 0);
  EXPECT_GE(closedEarly, 160 - 48 - 64);
  EXPECT_LT(closedEarly, 160);
  // The silent ones are cut at the deadline, and a real client gets in.
  EXPECT_TRUE(server.call("list_invoices", json::Value::object()).success());
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  // The connections closed unserved are logged with their reason, at most a line a second for
  // the one address they all came from.
  const double seconds = msSince(start) / 1000;
  const std::string log = server.log();
  size_t lines = 0;
  for (size_t at = log.find("127.0.0.1 connection "); at != std::string::npos; at = log.find("127.0.0.1 connection ", at + 1))
    ++lines;
  EXPECT_GE(lines, 1u) << log;
  EXPECT_LE(lines, seconds + 1) << log;
}

// What an office meets that touches the books, on each back end.
class OfficeBooks : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { SKIP_UNLESS_AVAILABLE(GetParam()); }
};

TEST_P(OfficeBooks, AnInvoiceOfAThousandLinesFitsAndKeepsItsOrder) {
  ServerProcess server(GetParam());
  json::Value inv = purchaseInvoice("BIG");
  json::Value lines = json::Value::array();
  // More lines than one statement takes on PostgreSQL, and not a multiple of it.
  for (int i = 0; i < 1001; ++i)
    lines.push(line("کالای شماره " + std::to_string(i) + " با نامی نسبتاً بلند برای آزمون", 1, 1000, 1000));
  inv.set("lines", lines);
  inv.set("total_amount", 1001000.0);
  inv.set("total_qty", 1001.0);
  Answer a = server.call("create_invoice", inv);
  ASSERT_TRUE(a.success()) << a.message();
  const json::Array& stored = a.data().find("lines")->asArray();
  ASSERT_EQ(stored.size(), 1001u);
  EXPECT_EQ(stored[500].find("product_name")->asString(), lines.asArray()[500].find("product_name")->asString());
  EXPECT_EQ(stored[1000].find("product_name")->asString(), lines.asArray()[1000].find("product_name")->asString());
  json::Value again = json::Value::object();
  again.set("entity", "invoice");
  again.set("id", a.data().find("id")->asNumber());
  // Read back, the record is the same text as the create answered.
  auto dataText = [](const std::string& body) { return body.substr(body.find(",\"data\":")); };
  EXPECT_EQ(dataText(server.call("get_record", again).body), dataText(a.body));

  // As many cheques on one receipt.
  json::Value receipt = chequeReceipt(json::Value());
  json::Value checks = json::Value::array();
  for (int i = 0; i < 1001; ++i) checks.push(cheque("C" + std::to_string(i), 1, "1404/01/01"));
  receipt.set("checks", checks);
  Answer r = server.call("create_receipt", receipt);
  ASSERT_TRUE(r.success()) << r.message();
  ASSERT_EQ(r.data().find("checks")->asArray().size(), 1001u);
  EXPECT_EQ(r.data().find("checks")->asArray()[1000].find("check_no")->asString(), "C1000");
}

TEST_P(OfficeBooks, ABurstOfWrongLoginsDoesNotStallAWorkingDesk) {
  ServerProcess server(GetParam());
  for (int i = 0; i < 20; ++i) server.call("create_invoice", purchaseInvoice(std::to_string(i)));
  const std::string token = server.token();

  std::atomic<bool> burstDone{false};
  std::vector<double> latencies;
  std::thread desk([&] {
    auto cli = server.client();
    while (!burstDone) {
      auto t = Clock::now();
      Answer a = call(*cli, "list_invoices", json::Value::object(), token);
      latencies.push_back(msSince(t));
      EXPECT_TRUE(a.success());
    }
  });
  std::atomic<int> refused{0};
  std::vector<std::thread> guessers;
  for (int g = 0; g < 100; ++g) {
    guessers.emplace_back([&, g] {
      auto cli = server.client();
      Answer a = call(*cli, "login", credentials(ServerProcess::kUser, "guess " + std::to_string(g)));
      refused += a.status == 200 && !a.success();
    });
  }
  for (auto& t : guessers) t.join();
  burstDone = true;
  desk.join();
  EXPECT_EQ(refused.load(), 100);

  ASSERT_FALSE(latencies.empty());
  std::sort(latencies.begin(), latencies.end());
  double p50 = latencies[latencies.size() / 2];
  double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  std::printf("[ figures ] list_invoices during 100 concurrent wrong logins: %zu calls, p50 %.1f ms, p99 %.1f ms\n",
              latencies.size(), p50, p99);
  // Generous: a hashing-starved server would take seconds per call.
  EXPECT_LT(p50, 500);
}

INSTANTIATE_TEST_SUITE_P(, OfficeBooks, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

std::vector<std::string> altNames(const std::string& pemPath) {
  std::vector<std::string> out;
  FILE* f = std::fopen(pemPath.c_str(), "r");
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
    if (n->type == GEN_DNS) {
      out.push_back("DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(n->d.dNSName))));
    } else if (n->type == GEN_IPADD) {
      char text[INET6_ADDRSTRLEN] = {};
      int len = ASN1_STRING_length(n->d.iPAddress);
      inet_ntop(len == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(n->d.iPAddress), text, sizeof text);
      out.push_back(std::string("IP:") + text);
    }
  }
  GENERAL_NAMES_free(names);
  out.push_back(X509_check_ca(cert) ? "can sign" : "leaf");
  X509_free(cert);
  return out;
}

TEST(Office, TheCertificateNamesTheOfficeAddressesAndSignsNothing) {
  std::string dir = makeTempDir();
  {
    ServerProcess server(dir, {"--listen", "127.0.0.2:0", "--name", "127.0.0.2", "--name", "books.office.lan"});
    EXPECT_EQ(altNames(dir + "/cert.pem"),
              (std::vector<std::string>{"DNS:localhost", "IP:127.0.0.1", "IP:::1", "IP:127.0.0.2",
                                        "DNS:books.office.lan", "leaf"}));
    // A desk reaching it at 127.0.0.2 verifies the certificate for that address.
    auto cli = server.client("127.0.0.2");
    Answer a = call(*cli, "login", credentials("nobody", "x"));
    EXPECT_EQ(a.status, 200);
  }
  std::filesystem::remove_all(dir);
  dir = makeTempDir();
  EXPECT_THROW(ServerProcess bad(dir, {"--name", "bad,name"}), std::runtime_error);
  std::filesystem::remove_all(dir);
}

TEST(Office, RefusesToServeFilesOtherUsersCanRead) {
  std::string dir = makeTempDir();
  { ServerProcess first(dir); }
  struct Case {
    std::string path;
    mode_t open, closed;
  };
  auto refused = [](const std::string& data, const char* why) {
    SCOPED_TRACE(data);
    try {
      ServerProcess server(data);
      ADD_FAILURE() << "served from " << data;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
  };
  for (const Case& c : {Case{dir, 0750, 0700}, Case{dir + "/accounting.db", 0644, 0600},
                        Case{dir + "/key.pem", 0640, 0600}}) {
    SCOPED_TRACE(c.path);
    ::chmod(c.path.c_str(), c.open);
    // The same answer whether the folder is named with a trailing slash or not.
    for (const std::string& data : {dir, dir + "/", dir + "//"}) refused(data, "can be reached by other users");
    ::chmod(c.path.c_str(), c.closed);
  }
  { ServerProcess again(dir); }
  const std::string link = dir + "-link";
  std::filesystem::create_directory_symlink(dir, link);
  for (const std::string& data : {link, link + "/"}) refused(data, "is a symbolic link");
  std::filesystem::remove(link);
  std::filesystem::remove_all(dir);
}

TEST(Office, ABackupTakenWhileWritingRestoresEveryRecordItHolds) {
  ServerProcess server;
  const std::string token = server.token();
  std::atomic<int> acked{0};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    auto cli = server.client();
    for (int i = 0; !stop; ++i)
      acked += call(*cli, "create_invoice", purchaseInvoice("B" + std::to_string(i)), token).success();
  });
  while (acked < 30) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const int before = acked;
  std::string backupDir = makeTempDir();
  // Another user of the folder has planted something under the name a copy in progress might
  // take; the backup goes round it and leaves it alone.
  std::filesystem::create_directory(backupDir + "/accounting.db.tmp");
  { std::ofstream(backupDir + "/accounting.db.tmp/planted") << "mine"; }
  ASSERT_EQ(runServerCommand({"--data", server.dataDir(), "--backup", backupDir + "/accounting.db"}, ""), 0);
  stop = true;
  writer.join();

  struct stat st{};
  ASSERT_EQ(::stat((backupDir + "/accounting.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  std::vector<std::string> left;
  for (const auto& f : std::filesystem::directory_iterator(backupDir)) left.push_back(f.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"accounting.db", "accounting.db.tmp"}));
  EXPECT_EQ(readFile(backupDir + "/accounting.db.tmp/planted"), "mine");
  EXPECT_EQ(queryText(backupDir + "/accounting.db", "PRAGMA integrity_check"), "ok");

  // Restoring is starting a server on the copy.
  ServerProcess restored(backupDir);
  Answer list = restored.call("list_invoices", json::Value::object());
  ASSERT_TRUE(list.success());
  EXPECT_GE(static_cast<int>(list.data().asArray().size()), before);
  EXPECT_LE(static_cast<int>(list.data().asArray().size()), acked.load());
  restored.stop();
  std::filesystem::remove_all(backupDir);
}

}  // namespace
