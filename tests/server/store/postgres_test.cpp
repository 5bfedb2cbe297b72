// What PostgreSQL adds: several server processes on one database, and moving a ledger there.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <map>
#include <set>
#include <thread>

#include "api/api.h"
#include "api/auth.h"
#include "json/reader.h"
#include "json/writer.h"
#include "payloads.h"
#include "ledger/store.h"
#include "server_process.h"
#include "store/pg.h"

using namespace tarnel;
using namespace tarnel::server;
using namespace tarnel::server::testing;

namespace {

constexpr const char* kNoCluster = "no PostgreSQL cluster: run through tests/server/with-postgres.sh";

class TwoServers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!postgresAvailable()) GTEST_SKIP() << kNoCluster;
    db = std::make_shared<PgDatabase>();
    // Started at the same moment on an empty database: the schema is made once, not twice.
    auto second = std::async(std::launch::async, [&] { return std::make_unique<ServerProcess>(Backend::Postgres, db); });
    a = std::make_unique<ServerProcess>(Backend::Postgres, db);
    b = second.get();
  }
  std::shared_ptr<PgDatabase> db;
  std::unique_ptr<ServerProcess> a, b;
};

TEST_F(TwoServers, ConcurrentCreatesThroughBothKeepEveryAcknowledgedRecordWithDistinctIds) {
  const std::string token = a->token();  // signed in through one, used through both
  constexpr int kClientsEach = 2, kEach = 150;
  struct Acked {
    std::map<double, std::string> invoices;               // id → number
    std::map<double, std::pair<double, double>> shares;  // receipt id → its two shares
  };
  std::vector<Acked> acked(2 * kClientsEach);
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 2 * kClientsEach; ++c) {
    clients.emplace_back([&, c] {
      auto cli = (c % 2 ? b : a)->client();
      for (int i = 0; i < kEach; ++i) {
        const std::string no = std::to_string(c) + "-" + std::to_string(i);
        Answer inv = call(*cli, "create_invoice", purchaseInvoice(no), token);
        // Odd totals, so each split has an odd rial to place.
        Answer rec = call(*cli, "create_receipt", cashReceipt(json::Value(), 2 * (c * kEach + i) + 1.0), token);
        if (!inv.success() || !rec.success()) {
          ++failures;
          continue;
        }
        acked[c].invoices[inv.data().find("id")->asNumber()] = no;
        acked[c].shares[rec.data().find("id")->asNumber()] = {rec.data().find("share_zelmavi")->asNumber(),
                                                              rec.data().find("share_darmik")->asNumber()};
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(failures.load(), 0);

  std::map<double, std::string> stored;
  // Read through the second process with the same session (its own token() would set the
  // password again, which ends every session of the user).
  Answer list = call(*b->client(), "list_invoices", json::Value::object(), token);
  ASSERT_TRUE(list.success());
  for (const json::Value& r : list.data().asArray())
    stored[r.find("id")->asNumber()] = r.find("invoice_no")->asString();
  size_t ackedCount = 0;
  for (const Acked& c : acked) {
    ackedCount += c.invoices.size();
    for (const auto& [id, no] : c.invoices) EXPECT_EQ(stored[id], no) << "id " << id;
  }
  EXPECT_EQ(ackedCount, 2u * kClientsEach * kEach);
  EXPECT_EQ(stored.size(), ackedCount);  // distinct ids: none was given twice

  std::map<double, const json::Value*> receipts;
  Answer rl = call(*a->client(), "list_receipts", json::Value::object(), token);
  ASSERT_TRUE(rl.success()) << rl.status << " " << rl.body.substr(0, 300);
  for (const json::Value& r : rl.data().asArray()) receipts[r.find("id")->asNumber()] = &r;
  for (const Acked& c : acked) {
    for (const auto& [id, sh] : c.shares) {
      ASSERT_TRUE(receipts.count(id)) << "lost receipt " << id;
      const double total = receipts[id]->find("total_amount")->asNumber();
      EXPECT_EQ(sh.first, std::floor(total / 2));
      EXPECT_EQ(sh.first + sh.second, total);
      EXPECT_EQ(receipts[id]->find("share_darmik")->asNumber(), sh.second);
    }
  }
}

// A save retried through the other process (its reply was lost, a balancer chose anew) is
// answered once; retries racing through both book one invoice too.
TEST_F(TwoServers, ACreateRetriedThroughEitherProcessIsBookedOnce) {
  const std::string token = a->token();
  const json::Value save = with(purchaseInvoice("R"), "request_id", "retried-save");
  std::vector<std::thread> desks;
  std::vector<double> ids(8, -1);
  for (size_t i = 0; i < ids.size(); ++i)
    desks.emplace_back([&, i] {
      Answer r = call(*(i % 2 ? b : a)->client(), "create_invoice", save, token);
      if (r.success()) ids[i] = r.data().find("id")->asNumber();
    });
  for (auto& d : desks) d.join();
  EXPECT_EQ(std::set<double>(ids.begin(), ids.end()).size(), 1u);
  EXPECT_GT(ids[0], 0);
  EXPECT_EQ(db->queryText("SELECT count(*) FROM invoices"), "1");
}

TEST_F(TwoServers, ASessionAndFailedLoginsHoldOnEveryProcess) {
  const std::string token = a->token();
  EXPECT_TRUE(call(*b->client(), "list_invoices", json::Value::object(), token).success());
  // Signed out through the second process: the first no longer knows the token either.
  EXPECT_TRUE(call(*b->client(), "logout", json::Value::object(), token).success());
  Answer after = call(*a->client(), "list_invoices", json::Value::object(), token);
  EXPECT_FALSE(after.success());
  EXPECT_EQ(after.message(), "برای ادامه وارد شوید.");

  // Five wrong passwords spread over both processes use up the (trusted) address's tries on both.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(call(*(i % 2 ? b : a)->client(), "login", credentials(ServerProcess::kUser, "guess")).message(),
              "نام کاربری یا رمز عبور نادرست است.");
  for (ServerProcess* s : {a.get(), b.get()}) {
    Answer refused = call(*s->client(), "login", credentials(ServerProcess::kUser, ServerProcess::kPassword));
    EXPECT_FALSE(refused.success());
    EXPECT_NE(refused.message().find("تلاش‌های ناموفق"), std::string::npos) << refused.message();
  }
}

// Two stores on one database stand for two processes: a burst of tries from one address,
// spread over both, lets exactly the limit through.
TEST(PostgresThrottle, TriesAtOnceThroughTwoProcessesAreCountedOnce) {
  if (!postgresAvailable()) GTEST_SKIP() << kNoCluster;
  PgDatabase db;
  auto one = openStore({}, db.conninfo()), two = openStore({}, db.conninfo());
  auto first = one->sharedLoginCounter(5, 900), second = two->sharedLoginCounter(5, 900);
  std::atomic<int> allowed{0};
  constexpr int kTries = 24;  // every connection of both pools busy at once
  std::latch ready(kTries);
  std::vector<std::thread> tries;
  for (int i = 0; i < kTries; ++i)
    tries.emplace_back([&, i] {
      auto& counter = i % 2 ? first : second;
      // A first try elsewhere opens this thread's connection, so the real ones start together.
      counter->begin({"192.0.2." + std::to_string(i), "warm" + std::to_string(i)}, 100);
      ready.arrive_and_wait();
      allowed += counter->begin({"10.0.0.1", "name" + std::to_string(i)}, 100).allowed;
    });
  for (auto& t : tries) t.join();
  EXPECT_EQ(allowed.load(), 5);
  LoginCounter::Verdict later = first->begin({"10.0.0.1", "x"}, 999);
  EXPECT_FALSE(later.allowed);
  EXPECT_EQ(later.retryAfter, 1);
  EXPECT_TRUE(second->begin({"10.0.0.1", "x"}, 1000).allowed);
}

// A database restart or an administrator ends every session of the server; the connections
// it kept open are then dead, and it must notice that before using one.
TEST(PostgresConnections, ServesOnAfterTheDatabaseEndedItsConnections) {
  if (!postgresAvailable()) GTEST_SKIP() << kNoCluster;
  ServerProcess server(Backend::Postgres);
  const std::string token = server.token();
  std::vector<std::thread> desks;
  for (int d = 0; d < 8; ++d)
    desks.emplace_back([&] {
      auto cli = server.client();
      for (int i = 0; i < 5; ++i) call(*cli, "create_invoice", purchaseInvoice(), token);
    });
  for (auto& t : desks) t.join();
  ASSERT_NE(server.database()->queryText("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"
                                         " AND pid <> pg_backend_pid()"),
            "0");
  server.database()->exec(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database()"
      " AND pid <> pg_backend_pid()");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 20; ++i) {
    Answer a = server.call(i % 2 ? "list_invoices" : "create_invoice", purchaseInvoice());
    EXPECT_TRUE(a.success()) << i << ": " << a.status << " " << a.body.substr(0, 200);
  }
}

// The server names its database the ways libpq knows, here by a service from the service file.
TEST(PostgresConnections, AServiceNameFromTheServiceFileNamesTheDatabase) {
  if (!postgresAvailable()) GTEST_SKIP() << kNoCluster;
  PgDatabase db;
  const std::string dir = makeTempDir();
  std::string lines = db.conninfo();
  std::replace(lines.begin(), lines.end(), ' ', '\n');  // key=value pairs, one a line
  { std::ofstream(dir + "/services.conf") << "[books]\n" << lines << "\n"; }
  ::setenv("PGSERVICEFILE", (dir + "/services.conf").c_str(), 1);
  ASSERT_EQ(runServerCommand({"--data", dir, "--db", "service=books", "--add-user", "partner"}, "pass word\n"), 0);
  {
    ServerProcess server(Backend::Sqlite, nullptr, dir, {"--db", "service=books"});
    auto cli = server.client();
    Answer in = call(*cli, "login", credentials("partner", "pass word"));
    ASSERT_TRUE(in.success()) << in.body;
    EXPECT_TRUE(call(*cli, "create_invoice", purchaseInvoice(), in.data().find("token")->asString()).success());
  }
  ::unsetenv("PGSERVICEFILE");
  EXPECT_EQ(db.queryText("SELECT count(*) FROM invoices"), "1");
  EXPECT_FALSE(std::filesystem::exists(dir + "/accounting.db"));
  std::filesystem::remove_all(dir);
}

// A ledger with every kind of record, edits and deletions, made through the page's payloads.
void makeLedger(ServerProcess& s) {
  auto ok = [&](const std::string& action, const json::Value& data) {
    Answer a = s.call(action, data);
    EXPECT_TRUE(a.success()) << action << ": " << a.body;
    return a.success() ? a.data().find("id")->asNumber() : 0.0;
  };
  json::Value odd = purchaseInvoice("P-1", "«خرید» \"quoted\" \\ <tag> 😀");
  json::Value lines = json::Value::array();
  lines.push(line("پیچ", 0.1, 3, 0));
  lines.push(line("B", 1.0 / 3, 1e15, 333333333333333.0));  // the largest amount a write takes
  lines.push(line("C", 1e-7, 0, 0));
  lines.push(line("D", 123456.789, 10, 1234568));
  odd.set("lines", lines);
  odd.set("total_amount", 333333334567901.0);
  odd.set("total_qty", 123456.8890000334);
  ok("create_invoice", odd);
  const double p2 = ok("create_invoice", purchaseInvoice("P0"));
  for (int i = 1; i < 20; ++i) ok("create_invoice", purchaseInvoice("P" + std::to_string(i)));
  const double sale = ok("create_sale", salePayload("S-1"));
  const double sale2 = ok("create_sale", salePayload("S-2"));
  ok("create_receipt", cashReceipt(json::Value(sale)));
  json::Value sayad = chequeReceipt(json::Value(sale2));
  json::Value& signedCheque = sayad.find("checks")->asArray()[0];
  signedCheque.set("sayad_id", "1234567890123456");
  signedCheque.set("drawer", "امضاکنندهٔ دیگر");
  const double chq = ok("create_receipt", sayad);
  ok("create_receipt", cashReceipt(json::Value(), 7));
  ok("create_purchase", without(without(purchaseInvoice("X", "plain"), "invoice_no"), "order_no"));

  json::Value edit = with(with(purchaseInvoice("P0b", "edited"), "id", p2), "entity", "invoice");
  ok("update_record", edit);
  json::Value redo = with(with(chequeReceipt(json::Value()), "id", chq), "entity", "receipt");
  json::Value five = json::Value::array();
  five.push(cheque("111", 5, "1404/03/01"));
  redo.set("checks", five);
  redo.set("non_cash_amount", 5.0);
  redo.set("total_amount", 5.0);
  ok("update_record", redo);
  // A cheque with a life of its own: status, its date, bank, note, version.
  json::Value deposit = with(with(with(json::Value::object(), "id", 1.0), "version", 2.0), "status", "deposited");
  ok("update_cheque", with(with(with(deposit, "bank", "ملت"), "note", "شعبهٔ مرکزی"), "status_date", "1404/03/02"));
  // Money out: a payment of cash and an issued cheque with its Sayad id, the cheque cleared.
  json::Value pay = json::Value::object();
  pay.set("invoice_id", p2);
  pay.set("date", "1404/02/01");
  pay.set("description", "بخشی از خرید");
  json::Value issued = json::Value::array();
  issued.push(with(cheque("900", 400, "1404/06/01"), "sayad_id", "1234567890123456"));
  pay.set("checks", issued);
  pay.set("cash_amount", 500.0);
  pay.set("non_cash_amount", 400.0);
  pay.set("total_amount", 900.0);
  ok("create_payment", pay);
  ok("update_cheque", with(with(with(with(json::Value::object(), "id", 1.0), "version", 1.0), "direction", "issued"),
                           "status", "cleared"));
  // The newest of each is deleted: ids already given must never come back after the move.
  const double last = ok("create_invoice", purchaseInvoice("gone"));
  EXPECT_TRUE(s.call("delete_record", ref("invoice", last)).success());
  const double lastReceipt = ok("create_receipt", cashReceipt(json::Value(), 9));
  EXPECT_TRUE(s.call("delete_record", ref("receipt", lastReceipt)).success());
  const double lastSale = ok("create_sale", salePayload("gone"));
  EXPECT_TRUE(s.call("delete_record", ref("sale", lastSale)).success());
}

TEST(Copy, ALedgerMovedToPostgresIsServedByteForByteTheSame) {
  if (!postgresAvailable()) GTEST_SKIP() << kNoCluster;
  const std::string dir = makeTempDir();
  auto db = std::make_shared<PgDatabase>();
  std::map<std::string, std::string> before;
  const std::vector<std::pair<std::string, json::Value>> reads = {
      {"get_report", json::Value::object()},
      {"list_invoices", json::Value::object()},
      {"list_receipts", json::Value::object()},
      {"get_record", ref("invoice", 1)},
      {"get_record", ref("receipt", 2)},
      {"list_cheques", json::Value::object()},
      {"list_sale_balances", json::Value::object()},
      {"list_payments", json::Value::object()},
      {"list_purchase_balances", json::Value::object()},
      {"get_history", ref("payment", 1)},
      // The history comes along: entries of an edited record, and the deleted records.
      {"get_history", ref("invoice", 2)},
      {"get_history", ref("receipt", 2)},
      {"list_deleted", with(json::Value::object(), "entity", "invoice")},
      {"list_deleted", with(json::Value::object(), "entity", "sale")},
      // What the windows keep beside the records (search tables, balances, counts) comes along too.
      {"list_invoices", json::parse(R"({"window":{"offset":0,"limit":5,"filter":"1"}})").value()},
      {"list_receipts", json::parse(R"({"window":{"offset":1,"limit":5}})").value()},
      {"get_report", json::parse(R"({"window":{"entity":"sale","offset":0,"limit":5,"sort":{"column":"date","direction":"desc"}}})").value()},
      {"get_report", json::parse(R"({"sums":{"from":"1404/01/01"}})").value()},
      {"list_sale_balances", json::parse(R"({"window":{"offset":0,"limit":5,"sort":{"column":"remainder","direction":"desc"}}})").value()},
      {"list_party_balances", json::parse(R"({"as_of":"1404/05/10","window":{"offset":0,"limit":5,"sort":{"column":"balance","direction":"desc"}}})").value()},
  };
  {
    ServerProcess sqlite(dir);
    // A second user, whose password must come along.
    ASSERT_EQ(runServerCommand({"--data", dir, "--add-user", "partner"}, "partner pass\n"), 0);
    makeLedger(sqlite);
    for (const auto& [action, data] : reads) before[action + json::write(data)] = sqlite.call(action, data).body;
  }
  std::string said;
  ASSERT_EQ(runServerCommand({"--data", dir, "--copy-to", db->conninfo()}, "", &said), 0) << said;
  EXPECT_NE(said.find("every row read back and compared"), std::string::npos) << said;
  EXPECT_NE(said.find("invoices        21 rows, total_amount 333333334597901"), std::string::npos) << said;

  ServerProcess pg(Backend::Postgres, db, dir);
  auto cli = pg.client();
  // Signed in with the passwords as they were: hash, salt and rounds came along.
  Answer partner = call(*cli, "login", credentials("partner", "partner pass"));
  ASSERT_TRUE(partner.success()) << partner.body;
  const std::string token = partner.data().find("token")->asString();
  for (const auto& [action, data] : reads) {
    SCOPED_TRACE(action + json::write(data));
    Answer now = call(*cli, action, data, token);
    EXPECT_EQ(now.body, before[action + json::write(data)]);
  }
  // New records continue past every id SQLite gave, deleted ones included.
  Answer next = call(*cli, "create_invoice", purchaseInvoice("after"), token);
  ASSERT_TRUE(next.success());
  EXPECT_EQ(next.data().find("id")->asNumber(), 23);
  Answer receipt = call(*cli, "create_receipt", cashReceipt(json::Value()), token);
  EXPECT_EQ(receipt.data().find("id")->asNumber(), 5);
  // A record deleted before the move comes back on the new books, with its history.
  Answer back = call(*cli, "restore_record", ref("invoice", 22), token);
  EXPECT_TRUE(back.success()) << back.body;
  EXPECT_EQ(call(*cli, "get_history", ref("invoice", 22), token).data().asArray().size(), 3u);
  pg.stop();

  // A second copy into the same, now non-empty, database is refused and changes nothing.
  const std::string count = db->queryText("SELECT count(*) FROM invoices");
  EXPECT_EQ(runServerCommand({"--data", dir, "--copy-to", db->conninfo()}, "", &said), 1);
  EXPECT_NE(said.find("already holds users; copy only into an empty database"), std::string::npos) << said;
  EXPECT_EQ(db->queryText("SELECT count(*) FROM invoices"), count);
  std::filesystem::remove_all(dir);
}

TEST(Copy, RefusesWhatItCannotDoSafely) {
  if (!postgresAvailable()) GTEST_SKIP() << kNoCluster;
  const std::string dir = makeTempDir(), empty = makeTempDir();
  { ServerProcess sqlite(dir); }
  PgDatabase db;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"a password on the command line", {"--data", dir, "--copy-to", db.conninfo() + " password=secret"},
       "put it in ~/.pgpass"},
      {"a password in a URI", {"--data", dir, "--copy-to", "postgresql://u:secret@localhost/x"}, "~/.pgpass"},
      {"the server's own --db with a password", {"--data", dir, "--db", db.conninfo() + " password=secret"},
       "~/.pgpass"},
      {"no books to copy", {"--data", empty, "--copy-to", db.conninfo()}, "no books to copy"},
      {"no such database", {"--data", dir, "--copy-to", db.conninfo() + "_missing"}, "cannot connect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string said;
    EXPECT_EQ(runServerCommand(c.args, "", &said), 1);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.find("secret"), std::string::npos) << said;
  }
  EXPECT_FALSE(std::filesystem::exists(empty + "/accounting.db"));
  // Nothing was half made in the target.
  EXPECT_EQ(db.queryText("SELECT count(*) FROM pg_tables WHERE tablename = 'invoices'"), "0");
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(empty);
}

// PostgreSQL's disk_full is the ledger's StorageFull, whatever its text; other states stay errors.
TEST(PostgresErrors, ADiskFullStateIsStorageFull) {
  EXPECT_THROW(pg::throwFor("53100", "could not extend file"), StorageFull);
  EXPECT_THROW(pg::throwFor("23505", "duplicate key"), pg::Error);
  try {
    pg::throwFor("53200", "out of memory");
  } catch (const StorageFull&) {
    ADD_FAILURE() << "out of memory is not a full disk";
  } catch (const DbError&) {
  }
}

}  // namespace
