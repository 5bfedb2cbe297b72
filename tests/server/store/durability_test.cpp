// Concurrency, crashes, logins and the server's own files.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "api/auth.h"
#include "json/reader.h"
#include "payloads.h"
#include "server_process.h"

using namespace tarnel;
using namespace tarnel::server::testing;

namespace {

class Durability : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { SKIP_UNLESS_AVAILABLE(GetParam()); }
};

TEST_P(Durability, TwoClientsCreatingAtOnceGetDistinctIds) {
  ServerProcess server(GetParam());
  const std::string token = server.token();
  constexpr int kEach = 500;
  std::vector<std::vector<double>> ids(2);
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 2; ++c) {
    clients.emplace_back([&, c] {
      auto cli = server.client();
      for (int i = 0; i < kEach; ++i) {
        std::string no = std::to_string(c) + "-" + std::to_string(i);
        Answer a = call(*cli, "create_invoice", purchaseInvoice(no), token);
        if (!a.success()) {
          ++failures;
          continue;
        }
        ids[c].push_back(a.data().find("id")->asNumber());
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<double> all(ids[0].begin(), ids[0].end());
  all.insert(ids[1].begin(), ids[1].end());
  EXPECT_EQ(all.size(), 2u * kEach);

  Answer list = server.call("list_invoices", json::Value::object());
  ASSERT_TRUE(list.success());
  std::set<std::string> numbers;
  for (const json::Value& r : list.data().asArray()) numbers.insert(r.find("invoice_no")->asString());
  EXPECT_EQ(numbers.size(), 2u * kEach);
  EXPECT_EQ(numbers.count("1-499"), 1u);
}

// The server is killed, not the database: what it acknowledged was committed, and a commit
// waits for the disk on both engines.
TEST_P(Durability, EveryAcknowledgedCreateSurvivesSigkill) {
  ServerProcess server(GetParam());
  const std::string token = server.token();
  std::vector<std::pair<double, std::string>> acked;
  std::atomic<bool> stop{false};
  std::atomic<int> count{0};
  std::thread writer([&] {
    auto cli = server.client();
    for (int i = 0; !stop; ++i) {
      std::string no = "K" + std::to_string(i);
      Answer a = call(*cli, "create_invoice", purchaseInvoice(no), token);
      if (a.status == 0) break;  // the server is gone
      if (a.success()) {
        acked.emplace_back(a.data().find("id")->asNumber(), no);
        ++count;
      }
    }
  });
  while (count < 150) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server.kill();
  stop = true;
  writer.join();

  server.start();
  Answer list = server.call("list_invoices", json::Value::object());
  ASSERT_TRUE(list.success());
  std::map<double, std::string> stored;
  for (const json::Value& r : list.data().asArray())
    stored[r.find("id")->asNumber()] = r.find("invoice_no")->asString();
  for (const auto& [id, no] : acked) EXPECT_EQ(stored[id], no) << "lost id " << id;
  EXPECT_GE(stored.size(), acked.size());
  // Every line still belongs to a stored invoice.
  EXPECT_EQ(server.query("SELECT count(*) FROM invoice_lines l LEFT JOIN invoices i ON i.id = l.invoice_id"
                         " WHERE i.id IS NULL"),
            "0");
  server.stop();
  if (GetParam() == Backend::Sqlite) {
    EXPECT_EQ(server.query("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(server.query("PRAGMA user_version"), "18");
    EXPECT_EQ(server.query("PRAGMA journal_mode"), "wal");
  } else {
    EXPECT_EQ(server.query("SELECT version FROM schema_version"), "17");
  }
}

using Login = Durability;

TEST_P(Login, AddedUserGetsARandomTokenThatIsNotStoredInTheClear) {
  std::string dir = makeTempDir();
  auto db = GetParam() == Backend::Postgres ? std::make_shared<PgDatabase>() : nullptr;
  auto command = [&](const std::string& user) {
    std::vector<std::string> args = {"--data", dir, "--add-user", user};
    if (db) args.insert(args.end(), {"--db", db->conninfo()});
    return args;
  };
  ASSERT_EQ(runServerCommand(command("partner"), "s3cret pass\n"), 0);
  ASSERT_NE(runServerCommand(command("empty"), "\n"), 0);
  ASSERT_NE(runServerCommand(command("nul"), std::string("a\0b\n", 4)), 0);
  {
    ServerProcess server(GetParam(), db, dir);
    json::Value creds = json::Value::object();
    creds.set("username", "partner");
    creds.set("password", "s3cret pass");
    Answer a = server.call("login", creds);
    ASSERT_TRUE(a.success()) << a.body;
    std::string token = a.data().find("token")->asString();
    EXPECT_EQ(token.size(), 64u);  // 32 random bytes in hex
    Answer again = server.call("login", creds);
    EXPECT_NE(again.data().find("token")->asString(), token);

    for (const auto& [user, pass] : std::vector<std::pair<std::string, std::string>>{
             {"partner", "wrong"}, {"nobody", "s3cret pass"}, {"partner", ""}}) {
      creds.set("username", user);
      creds.set("password", pass);
      Answer bad = server.call("login", creds);
      EXPECT_FALSE(bad.success());
      EXPECT_EQ(bad.message(), "نام کاربری یا رمز عبور نادرست است.");
    }
    server.stop();
    EXPECT_EQ(server.query("SELECT count(*) FROM sessions"), "2");
    EXPECT_EQ(server.query("SELECT count(*) FROM users WHERE username = 'nul'"), "0");
    // The token's SHA-256 digest is stored; the token itself nowhere.
    const std::string digest = server::hex(server::sha256(token));
    EXPECT_EQ(server.query("SELECT count(*) FROM sessions WHERE token_hash = " +
                           (GetParam() == Backend::Sqlite ? "x'" + digest + "'" : "decode('" + digest + "', 'hex')")),
              "1");
    // Neither the password nor the token reach the log or the database file as text.
    std::string log = server.log();
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
    if (GetParam() == Backend::Sqlite) {
      std::string bytes = readFile(dir + "/accounting.db") + readFile(dir + "/accounting.db-wal");
      EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
      EXPECT_EQ(bytes.find(token), std::string::npos);
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(Files, CertificateIsMadeOnceAndEveryFileIsPrivate) {
  std::string dir = makeTempDir();
  std::string cert;
  {
    ServerProcess server(dir);
    struct stat st{};
    ASSERT_EQ(stat((dir + "/key.pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir + "/accounting.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    cert = readFile(dir + "/cert.pem");
    // The client verifies it for 127.0.0.1 (the address in the certificate).
    EXPECT_TRUE(server.call("list_invoices", json::Value::object()).success());
  }
  {
    ServerProcess again(dir);
    EXPECT_EQ(readFile(dir + "/cert.pem"), cert);
  }
  std::filesystem::remove(dir + "/key.pem");
  EXPECT_THROW(ServerProcess broken(dir), std::runtime_error);  // a lone certificate is refused
  std::filesystem::remove_all(dir);
}

// A stop signal that arrives as the server starts accepting must still end it; a lost one
// would leave this test waiting.
TEST(Files, StopsOnASignalRightAfterStartUp) {
  std::string dir = makeTempDir();
  for (int i = 0; i < 20; ++i) {
    ServerProcess server(dir);
  }
  std::filesystem::remove_all(dir);
}

using Schema = Durability;

TEST_P(Schema, RefusesADatabaseFromANewerSchema) {
  std::string dir = makeTempDir();
  auto db = GetParam() == Backend::Postgres ? std::make_shared<PgDatabase>() : nullptr;
  { ServerProcess first(GetParam(), db, dir); }
  if (db) {
    db->exec("UPDATE schema_version SET version = 99");
  } else {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open((dir + "/accounting.db").c_str(), &h), SQLITE_OK);
    sqlite3_exec(h, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
    sqlite3_close(h);
  }
  try {
    ServerProcess newer(GetParam(), db, dir);
    ADD_FAILURE() << "started on a newer schema";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("newer server (schema version 99)"), std::string::npos);
  }
  std::filesystem::remove_all(dir);
}

TEST(Files, ServesTheGivenManifest) {
  std::string dir = makeTempDir();
  std::string manifest = dir + "/manifest.json";
  const std::string text =
      R"({"version":"1.2.0","mandatory":true,"download_url":"https://example.invalid/x","changelog":"تغییرات"})";
  { std::ofstream(manifest) << text; }
  {
    ServerProcess server(dir, {"--manifest", manifest});
    auto res = server.client()->Get("/accounting/lastet.json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, text);
  }
  std::filesystem::remove_all(dir);
}

auto backendNames = [](const auto& info) { return backendName(info.param); };
INSTANTIATE_TEST_SUITE_P(, Durability, ::testing::ValuesIn(allBackends()), backendNames);
INSTANTIATE_TEST_SUITE_P(, Login, ::testing::ValuesIn(allBackends()), backendNames);
INSTANTIATE_TEST_SUITE_P(, Schema, ::testing::ValuesIn(allBackends()), backendNames);

}  // namespace
