// The ledger under random work: two desks create, edit, delete and restore sales invoices and
// receipts (never more than an invoice still owes), move cheques and retry their saves, many of
// them wrong on purpose. After every step
// the audit finds nothing and every sales invoice's balance is the sum the test keeps itself of
// what the server acknowledged. Run in the process, through the action table, on both engines;
// a fixed seed per run (TARNEL_PROPERTY_SEED), TARNEL_PROPERTY_STEPS steps (bench/server/
// property.sh runs it longer).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "api/api.h"
#include "api/auth.h"
#include "json/reader.h"
#include "json/writer.h"
#include "ledger/store.h"
#include "payloads.h"
#include "server_process.h"

using namespace tarnel;
using namespace tarnel::server;
using namespace tarnel::server::testing;

namespace {

json::Value editOf(json::Value p, double id, std::int64_t version) {
  return with(with(with(std::move(p), "entity", "receipt"), "id", id), "version", static_cast<double>(version));
}

long envOr(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// The statuses and their moves, written here apart from the server's table.
const std::map<std::string, std::set<std::string>> kMoves = {
    {"in_hand", {"deposited", "endorsed", "returned"}}, {"deposited", {"cleared", "bounced", "in_hand"}},
    {"bounced", {"deposited", "in_hand", "returned"}},  {"cleared", {}},
    {"endorsed", {}},                                   {"returned", {}}};
const std::vector<std::string> kStatuses = {"in_hand", "deposited", "cleared", "bounced", "endorsed", "returned"};

struct ChequeM {
  std::string no;
  std::int64_t amount;
  std::string status = "in_hand";
  double id = 0;
  std::int64_t version = 1;
};
struct ReceiptM {
  std::optional<double> sale;
  std::int64_t cash = 0;
  std::vector<ChequeM> cheques;
  std::int64_t version = 1;
  bool live = true;
  bool allInHand() const {
    for (const ChequeM& c : cheques)
      if (c.status != "in_hand") return false;
    return true;
  }
};
struct SaleM {
  std::int64_t total;
  bool live = true;
};
// A create the desk may send again: who sent it, what, and what it was answered.
struct Sent {
  int desk;
  std::string action;
  json::Value data;
  std::string reply;
  bool receipt;
  double id;
};

class Property : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_AVAILABLE(GetParam());
    if (GetParam() == Backend::Postgres) {
      db_ = std::make_unique<PgDatabase>();
      store_ = openStore("", db_->conninfo());
    } else {
      dir_ = makeTempDir();
      store_ = openStore(dir_, "");
    }
    api_ = std::make_unique<Api>(*store_);
    for (const char* user : {"zelmavi", "darmik"}) {
      const std::string salt = "salt-of-" + std::string(user);
      store_->putUser(user, salt, hashPassword("pass", salt, 1), 1);
      Answer in = call(-1, "login", credentials(user, "pass"));
      ASSERT_TRUE(in.success()) << in.body;
      tokens_.push_back(in.data().find("token")->asString());
    }
  }
  void TearDown() override {
    api_.reset();
    store_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  Answer call(int desk, const std::string& action, const json::Value& data) {
    json::Value env = json::Value::object();
    env.set("action", action);
    if (desk >= 0) env.set("token", tokens_[static_cast<size_t>(desk)]);
    env.set("data", data);
    Reply r = api_->handle(json::write(env), "127.0.0.1");
    Answer a;
    a.status = r.status;
    a.body = r.body;
    a.env = json::parse(r.body).value_or(json::Value());
    return a;
  }

  std::string dir_;
  std::unique_ptr<PgDatabase> db_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<Api> api_;
  std::vector<std::string> tokens_;
};

TEST_P(Property, RandomWorkOfTwoDesksKeepsTheBooksSoundAndTheBalancesTheirSums) {
  const unsigned seed = static_cast<unsigned>(envOr("TARNEL_PROPERTY_SEED", 20270104));
  const long steps = envOr("TARNEL_PROPERTY_STEPS", 2000);
  std::mt19937_64 rng(seed);
  auto pick = [&](std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng); };
  auto chance = [&](int percent) { return pick(1, 100) <= percent; };

  std::map<double, SaleM> sales;
  std::map<double, ReceiptM> receipts;
  std::vector<Sent> sent;
  int chequeNo = 0, requestNo = 0;
  std::map<std::string, int> counts;

  auto liveReceipt = [&](bool live) -> double {
    std::vector<double> ids;
    for (const auto& [id, r] : receipts)
      if (r.live == live) ids.push_back(id);
    return ids.empty() ? 0 : ids[static_cast<size_t>(pick(0, static_cast<std::int64_t>(ids.size()) - 1))];
  };
  auto liveSale = [&]() -> std::optional<double> {
    std::vector<double> ids;
    for (const auto& [id, s] : sales)
      if (s.live) ids.push_back(id);
    if (ids.empty()) return std::nullopt;
    return ids[static_cast<size_t>(pick(0, static_cast<std::int64_t>(ids.size()) - 1))];
  };
  auto chequesOf = [&](const json::Value& rec, ReceiptM& m) {
    for (const json::Value& c : rec.find("checks")->asArray())
      for (ChequeM& mc : m.cheques)
        if (mc.no == c.find("check_no")->asString()) {
          mc.id = c.find("id")->asNumber();
          EXPECT_EQ(c.find("amount")->asNumber(), static_cast<double>(mc.amount));
          EXPECT_EQ(c.find("status")->asString(), mc.status);
        }
  };
  // What a receipt takes of what its sales invoice owes, and what that invoice owes without the
  // receipt `leftOut`: a receipt never takes more.
  auto takes = [](const ReceiptM& r) {
    std::int64_t n = r.cash;
    for (const ChequeM& c : r.cheques)
      if (c.status != "bounced" && c.status != "returned") n += c.amount;
    return n;
  };
  auto owedOf = [&](double sale, double leftOut) {
    std::int64_t owed = sales[sale].total;
    for (const auto& [rid, r] : receipts)
      if (r.live && r.sale == sale && rid != leftOut) owed -= takes(r);
    return std::max<std::int64_t>(owed, 0);
  };
  auto takesTooMuch = [&](const ReceiptM& m, double leftOut) {
    return m.sale && takes(m) > 0 && takes(m) > owedOf(*m.sale, leftOut);
  };
  auto totalOf = [](const ReceiptM& r) {
    std::int64_t n = r.cash;
    for (const ChequeM& c : r.cheques) n += c.amount;
    return n;
  };
  // A receipt's payload from its model: total = cash + cheques, unless `off` breaks it.
  auto receiptPayload = [&](const ReceiptM& m, std::int64_t off) {
    json::Value p = cashReceipt(m.sale ? json::Value(*m.sale) : json::Value(), 0);
    json::Value list = json::Value::array();
    std::int64_t sum = 0;
    for (const ChequeM& c : m.cheques) {
      list.push(cheque(c.no, static_cast<double>(c.amount), "1404/06/01"));
      sum += c.amount;
    }
    p.set("checks", list);
    p.set("is_non_cash", !m.cheques.empty());
    p.set("cash_amount", static_cast<double>(m.cash));
    p.set("non_cash_amount", static_cast<double>(sum + off));
    p.set("total_amount", static_cast<double>(m.cash + sum));
    return p;
  };

  for (long step = 0; step < steps; ++step) {
    const int desk = static_cast<int>(pick(0, 1));
    const std::int64_t what = pick(1, 100);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
    if (what <= 10 || sales.empty()) {  // a sales invoice
      json::Value p = salePayload("S" + std::to_string(step));
      json::Value lines = json::Value::array();
      std::int64_t total = 0;
      for (std::int64_t i = 0, n = pick(1, 3); i < n; ++i) {
        const std::int64_t qty = pick(1, 5), price = pick(1, 1000000);
        lines.push(line("کالا " + std::to_string(i), static_cast<double>(qty), static_cast<double>(price),
                        static_cast<double>(qty * price)));
        total += qty * price;
      }
      p.set("lines", lines);
      const bool wrong = chance(10);
      p.set("total_amount", static_cast<double>(total + (wrong ? 1 : 0)));
      p.set("request_id", "q" + std::to_string(++requestNo));
      Answer a = call(desk, "create_sale", p);
      ASSERT_EQ(a.success(), !wrong) << a.body;
      ++counts[wrong ? "sale refused" : "sale"];
      if (!wrong) {
        const double id = a.data().find("id")->asNumber();
        sales[id] = {total};
        sent.push_back({desk, "create_sale", p, json::write(a.data()), false, id});
      }
    } else if (what <= 30) {  // a receipt, cash, cheques or both; some that do not add up
      ReceiptM m;
      if (!chance(10)) m.sale = liveSale();
      const std::int64_t kind = pick(0, 2);
      if (kind != 1) m.cash = pick(0, 2000000);
      if (kind != 0)
        for (std::int64_t i = 0, n = pick(1, 3); i < n; ++i) m.cheques.push_back({"c" + std::to_string(++chequeNo), pick(1, 900000)});
      const bool wrong = chance(15);
      json::Value p = receiptPayload(m, wrong ? pick(1, 5) * (kind == 0 ? 0 : 1) : 0);
      const bool overOwed = takesTooMuch(m, 0);
      const bool refused = (wrong && kind != 0) || totalOf(m) == 0 || overOwed;
      p.set("request_id", "q" + std::to_string(++requestNo));
      Answer a = call(desk, "create_receipt", p);
      ASSERT_EQ(a.success(), !refused) << a.body;
      ++counts[!refused ? "receipt" : overOwed ? "receipt past what is owed" : "receipt refused"];
      if (!refused) {
        const double id = a.data().find("id")->asNumber();
        chequesOf(a.data(), m);
        receipts[id] = m;
        sent.push_back({desk, "create_receipt", p, json::write(a.data()), true, id});
      }
    } else if (what <= 50) {  // an edit of a receipt, stale or not, touching cheques out of hand or not
      const double id = liveReceipt(true);
      if (!id) continue;
      ReceiptM next = receipts[id];
      next.cash = chance(50) ? pick(0, 2000000) : next.cash;
      bool touchesOutOfHand = false;
      std::vector<ChequeM> kept;
      for (ChequeM c : next.cheques) {
        if (c.status == "in_hand" && chance(25)) continue;  // dropped
        if (chance(20)) {
          if (c.status != "in_hand") touchesOutOfHand = true;
          c.amount = pick(1, 900000);
          ++c.version;
        }
        kept.push_back(c);
      }
      if (chance(30)) kept.push_back({"c" + std::to_string(++chequeNo), pick(1, 900000)});
      next.cheques = kept;
      const bool stale = chance(15) && receipts[id].version > 1;
      json::Value p = editOf(receiptPayload(next, 0), id, receipts[id].version - (stale ? 1 : 0));
      Answer a = call(desk, "update_record", p);
      const bool overOwed = takesTooMuch(next, id), none = totalOf(next) == 0;
      const bool expected = !stale && !touchesOutOfHand && !none && !overOwed;
      ASSERT_EQ(a.success(), expected) << a.body;
      ++counts[stale ? "edit stale" : touchesOutOfHand ? "edit of a cheque out of hand" : none ? "edit to nothing"
               : overOwed ? "edit past what is owed" : "edit"];
      if (stale) {
        EXPECT_TRUE(a.data().isObject() && a.data().find("conflict")) << a.body;
      }
      if (expected) {
        next.version = static_cast<std::int64_t>(a.data().find("version")->asNumber());
        EXPECT_EQ(next.version, receipts[id].version + 1);
        chequesOf(a.data(), next);
        receipts[id] = next;
      }
    } else if (what <= 58) {  // a delete of a receipt
      const double id = liveReceipt(true);
      if (!id) continue;
      json::Value d = ref("receipt", id);
      d.set("version", static_cast<double>(receipts[id].version));
      Answer a = call(desk, "delete_record", d);
      const bool expected = receipts[id].allInHand();
      ASSERT_EQ(a.success(), expected) << a.body;
      ++counts[expected ? "delete" : "delete refused"];
      if (expected) {
        receipts[id].live = false;
        receipts[id].version += 1;
      }
    } else if (what <= 64) {  // a restore
      const double id = liveReceipt(false);
      if (!id) continue;
      Answer a = call(desk, "restore_record", ref("receipt", id));
      const bool overOwed = takesTooMuch(receipts[id], id);
      const bool expected = (!receipts[id].sale || sales[*receipts[id].sale].live) && !overOwed;
      ASSERT_EQ(a.success(), expected) << a.body;
      ++counts[expected ? "restore" : overOwed ? "restore past what is owed" : "restore refused"];
      if (expected) {
        receipts[id].live = true;
        receipts[id].version = static_cast<std::int64_t>(a.data().find("version")->asNumber());
        chequesOf(a.data(), receipts[id]);
      }
    } else if (what <= 67) {  // a delete of a sales invoice: refused while receipts name it
      const std::optional<double> sale = liveSale();
      if (!sale) continue;
      bool named = false;
      for (const auto& [rid, r] : receipts) named = named || (r.live && r.sale == sale);
      Answer a = call(desk, "delete_record", ref("sale", *sale));
      ASSERT_EQ(a.success(), !named) << a.body;
      ++counts[named ? "sale delete refused" : "sale delete"];
      if (!named) sales[*sale].live = false;
    } else if (what <= 90) {  // a cheque's move, allowed or not, stale or not
      const double id = liveReceipt(true);
      if (!id || receipts[id].cheques.empty()) continue;
      ReceiptM& r = receipts[id];
      ChequeM& c = r.cheques[static_cast<size_t>(pick(0, static_cast<std::int64_t>(r.cheques.size()) - 1))];
      const std::string to = kStatuses[static_cast<size_t>(pick(0, 5))];
      const bool stale = chance(10);
      json::Value m = with(with(with(json::Value::object(), "id", c.id), "version",
                                static_cast<double>(c.version - (stale ? 1 : 0))), "status", to);
      if (to == "endorsed") m.set("endorsed_to", "بازرگانی نمونه");
      Answer a = call(desk, "update_cheque", m);
      const bool allowed = to == c.status || kMoves.at(c.status).count(to) > 0;
      // A bounced cheque brought back counts again, never past what its invoice owes.
      const bool putBack = c.status == "bounced" || c.status == "returned";
      const bool past = allowed && !stale && putBack && to != "bounced" && to != "returned" && r.sale &&
                        c.amount > owedOf(*r.sale, 0);
      ASSERT_EQ(a.success(), allowed && !stale && !past) << a.body;
      ++counts[stale ? "move stale" : !allowed ? "move refused" : past ? "move past what is owed" : "move"];
      if (allowed && !stale && !past) {
        c.status = to;
        ++c.version;
        ++r.version;
      }
    } else {  // a retry of an earlier create: the same save again, or its id reused for another
      if (sent.empty()) continue;
      const Sent& s = sent[static_cast<size_t>(pick(0, static_cast<std::int64_t>(sent.size()) - 1))];
      const bool same = chance(70);
      json::Value data = same ? s.data : with(s.data, "description", "another save " + std::to_string(step));
      Answer a = call(s.desk, s.action, data);
      const bool live = s.receipt ? receipts[s.id].live : sales[s.id].live;
      ASSERT_EQ(a.success(), same && live) << a.body;
      ++counts[!same ? "retry reused" : live ? "retry" : "retry of a deleted"];
      if (same && live) {
        EXPECT_EQ(json::write(a.data()), s.reply);
      }
    }

    // The books sound, and each sales invoice's balance the sum of what the desks were told.
    const std::vector<std::string> found = store_->checkLedger();
    ASSERT_TRUE(found.empty()) << found.front();
    Answer b = call(desk, "list_sale_balances", json::Value::object());
    ASSERT_TRUE(b.success()) << b.body;
    size_t liveSales = 0;
    for (const auto& [id, s] : sales) liveSales += s.live;
    ASSERT_EQ(b.data().asArray().size(), liveSales);
    // The balances kept per sale for its windows agree with the whole list after every step.
    json::Value window = json::Value::object();
    window.set("offset", 0.0);
    window.set("limit", 1000.0);
    Answer w = call(desk, "list_sale_balances", with(json::Value::object(), "window", window));
    ASSERT_TRUE(w.success()) << w.body;
    ASSERT_EQ(json::write(*w.data().find("rows")), json::write(b.data()));
    for (const json::Value& row : b.data().asArray()) {
      const double sale = row.find("sale_id")->asNumber();
      std::int64_t cash = 0, cleared = 0, pending = 0, bounced = 0;
      for (const auto& [rid, r] : receipts) {
        if (!r.live || r.sale != sale) continue;
        cash += r.cash;
        for (const ChequeM& c : r.cheques) {
          if (c.status == "cleared" || c.status == "endorsed") cleared += c.amount;
          else if (c.status == "bounced" || c.status == "returned") bounced += c.amount;
          else pending += c.amount;
        }
      }
      ASSERT_EQ(row.find("total_amount")->asNumber(), static_cast<double>(sales[sale].total));
      ASSERT_EQ(row.find("cash")->asNumber(), static_cast<double>(cash)) << json::write(row);
      ASSERT_EQ(row.find("cleared")->asNumber(), static_cast<double>(cleared)) << json::write(row);
      ASSERT_EQ(row.find("pending")->asNumber(), static_cast<double>(pending)) << json::write(row);
      ASSERT_EQ(row.find("bounced")->asNumber(), static_cast<double>(bounced)) << json::write(row);
      ASSERT_EQ(row.find("remainder")->asNumber(), static_cast<double>(sales[sale].total - cash - cleared - pending));
    }
  }
  std::string tally;
  for (const auto& [k, n] : counts) tally += k + " " + std::to_string(n) + ", ";
  std::printf("seed %u, %ld steps: %s\n", seed, steps, tally.c_str());
}

INSTANTIATE_TEST_SUITE_P(, Property, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
