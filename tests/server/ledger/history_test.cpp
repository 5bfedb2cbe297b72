// Who did what: every change leaves one history entry written with it, records name who made
// and last changed them, and a deleted record comes back as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>
#include <thread>

#include "json/writer.h"
#include "payloads.h"
#include "server_process.h"

using namespace tarnel;
using namespace tarnel::server::testing;

namespace {

double idOf(const json::Value& rec) { return rec.find("id")->asNumber(); }
std::string textOf(const json::Value& v, const char* key) {
  const json::Value* f = v.find(key);
  return f && f->isString() ? f->asString() : "<" + std::string(key) + " missing>";
}
// The record without what every change moves on: its version and who changed it last, when.
std::string sameRecord(json::Value rec) {
  for (const char* k : {"version", "updated_at", "updated_by"}) rec = without(std::move(rec), k);
  return json::write(rec);
}

// A sales invoice's kept text also holds its lines' descriptions, which its replies leave out.
// A reply as the history keeps it: a receipt without what its sales invoice owes now.
json::Value asKept(json::Value rec) {
  return rec.isObject() && rec.find("sale_remainder") ? without(std::move(rec), "sale_remainder") : rec;
}

json::Value asReplied(json::Value rec, const std::string& entity) {
  if (entity != "sale" || rec.isNull()) return rec;
  for (json::Value& l : rec.find("lines")->asArray()) l = without(std::move(l), "description");
  return rec;
}

// A signed-in desk of one user.
struct Desk {
  std::unique_ptr<httplib::SSLClient> cli;
  std::string token;
  Answer call(const std::string& action, const json::Value& data) const {
    return tarnel::server::testing::call(*cli, action, data, token);
  }
  json::Value ok(const std::string& action, const json::Value& data) const {
    Answer a = call(action, data);
    EXPECT_TRUE(a.success()) << action << ": " << a.body;
    return a.data();
  }
};

class History : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_AVAILABLE(GetParam());
    server_ = std::make_unique<ServerProcess>(GetParam());
    tester_ = {server_->client(), server_->token()};
  }
  Desk deskOf(const std::string& user) {
    std::vector<std::string> args = server_->booksArgs();
    args.insert(args.end(), {"--add-user", user});
    EXPECT_EQ(runServerCommand(args, user + " pass 99\n"), 0);
    Desk d{server_->client(), {}};
    Answer login = call(*d.cli, "login", credentials(user, user + " pass 99"));
    EXPECT_TRUE(login.success()) << login.body;
    if (login.success()) d.token = login.data().find("token")->asString();
    return d;
  }
  json::Value historyOf(const Desk& d, const std::string& entity, double id) {
    return d.ok("get_history", ref(entity, id));
  }
  // Changes a history entry straight in the books; false when the books refuse.
  bool tamper(const std::string& sql) { return server_->write(sql); }
  std::unique_ptr<ServerProcess> server_;
  Desk tester_;
};

TEST_P(History, EveryChangeByEitherPartnerLeavesOneEntryNewestFirst) {
  const Desk other = deskOf("darmik");
  const std::map<std::string, const Desk*> desks = {{"tester", &tester_}, {"darmik", &other}};
  struct Step {
    const char* user;
    const char* action;  // create, update, delete or restore
  };
  const std::vector<Step> steps = {
      {"tester", "create"}, {"darmik", "update"}, {"tester", "update"}, {"darmik", "delete"}, {"tester", "restore"}};
  struct Kind {
    std::string entity;
    std::string create;
    json::Value payload;
  };
  const double sale = idOf(tester_.ok("create_sale", salePayload("history")));
  const std::vector<Kind> kinds = {
      {"invoice", "create_invoice", purchaseInvoice("H")},
      {"sale", "create_sale", salePayload("H")},
      {"receipt", "create_receipt", chequeReceipt(json::Value(sale))},
  };
  const std::regex jalali(R"(14\d\d/\d\d/\d\d \d\d:\d\d:\d\d)");
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.entity);
    double id = 0;
    std::vector<json::Value> states;  // the record after each step (null after the delete)
    for (size_t i = 0; i < steps.size(); ++i) {
      const Desk& d = *desks.at(steps[i].user);
      const std::string action = steps[i].action;
      if (action == "create") {
        states.push_back(d.ok(k.create, k.payload));
        id = idOf(states.back());
      } else if (action == "update") {
        json::Value edit = with(with(k.payload, "entity", k.entity), "id", id);
        edit.set("description", "step " + std::to_string(i));
        states.push_back(d.ok("update_record", edit));
      } else if (action == "delete") {
        d.ok("delete_record", ref(k.entity, id));
        states.push_back(json::Value());
      } else {
        states.push_back(d.ok("restore_record", ref(k.entity, id)));
      }
    }
    const json::Value history = historyOf(other, k.entity, id);
    ASSERT_EQ(history.asArray().size(), steps.size()) << json::write(history);
    for (size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(i);
      const json::Value& entry = history.asArray()[steps.size() - 1 - i];  // newest first
      EXPECT_EQ(textOf(entry, "user"), steps[i].user);
      EXPECT_EQ(textOf(entry, "action"), steps[i].action);
      EXPECT_EQ(entry.find("version")->asNumber(), static_cast<double>(i + 1));
      EXPECT_TRUE(std::regex_match(textOf(entry, "time"), jalali)) << textOf(entry, "time");
      const json::Value before = asReplied(*entry.find("before"), k.entity);
      const json::Value after = asReplied(*entry.find("after"), k.entity);
      const bool hasBefore = steps[i].action == std::string("update") || steps[i].action == std::string("delete");
      EXPECT_EQ(!before.isNull(), hasBefore);
      if (hasBefore && !states[i - 1].isNull()) {
        EXPECT_EQ(sameRecord(before), sameRecord(asKept(states[i - 1])));
      }
      if (states[i].isNull()) {
        EXPECT_TRUE(after.isNull());
        continue;
      }
      EXPECT_EQ(json::write(after), json::write(asKept(states[i])));
      EXPECT_EQ(textOf(entry, "at"), textOf(states[i], "updated_at"));
      EXPECT_EQ(textOf(states[i], "updated_by"), steps[i].user);
      EXPECT_EQ(textOf(states[i], "created_by"), "tester");
    }
  }
  // The lists name who too.
  const json::Value row = tester_.ok("list_receipts", json::Value::object()).asArray().at(0);
  EXPECT_EQ(textOf(row, "created_by"), "tester");
  EXPECT_EQ(textOf(row, "updated_by"), "tester");
  const json::Value report = tester_.ok("get_report", json::Value::object());
  EXPECT_EQ(textOf(report.find("invoices")->asArray().at(0), "updated_by"), "tester");

  // Entries are never changed or removed, not even by hand in the books.
  const std::string count = server_->query("SELECT count(*) FROM history");
  EXPECT_FALSE(tamper("UPDATE history SET user_name = 'someone else'"));
  EXPECT_FALSE(tamper("DELETE FROM history"));
  EXPECT_EQ(server_->query("SELECT count(*) FROM history"), count);
  EXPECT_EQ(server_->query("SELECT count(*) FROM history WHERE user_name = 'someone else'"), "0");
}

TEST_P(History, ADeletedRecordComesBackAsItWasWithItsIdLinesAndCheques) {
  // Line descriptions a sales invoice's reply does not show come back too.
  json::Value described = salePayload("D");
  json::Value lines = json::Value::array();
  lines.push(with(line("کالا", 2, 250000, 500000), "description", "رنگ آبی"));
  lines.push(line("B", 1, 500001, 500001));
  described.set("lines", lines);
  const double sale = idOf(tester_.ok("create_sale", described));
  const double receipt = idOf(tester_.ok("create_receipt", chequeReceipt(json::Value(sale))));
  const double invoice = idOf(tester_.ok("create_invoice", purchaseInvoice("I")));
  const std::string saleLines = GetParam() == Backend::Sqlite
                                    ? "SELECT group_concat(id || ':' || description, ',') FROM (SELECT id, description"
                                      " FROM sale_lines ORDER BY id) l"
                                    : "SELECT string_agg(id || ':' || description, ',') FROM (SELECT id, description"
                                      " FROM sale_lines ORDER BY id) l";
  const std::string storedLines = server_->query(saleLines);
  ASSERT_NE(storedLines.find(":رنگ آبی"), std::string::npos) << storedLines;

  struct Case {
    std::string entity;
    double id;
  };
  // The receipt first: a sales invoice that a receipt names cannot be deleted.
  const std::vector<Case> cases = {{"receipt", receipt}, {"sale", sale}, {"invoice", invoice}};
  std::map<std::string, json::Value> was;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entity);
    was[c.entity] = tester_.ok("get_record", ref(c.entity, c.id));
    const double version = was[c.entity].find("version")->asNumber();
    tester_.ok("delete_record", with(ref(c.entity, c.id), "version", version));
    EXPECT_FALSE(tester_.call("get_record", ref(c.entity, c.id)).success());
    const json::Value deleted = tester_.ok("list_deleted", with(json::Value::object(), "entity", c.entity));
    ASSERT_EQ(deleted.asArray().size(), 1u) << json::write(deleted);
    const json::Value& d = deleted.asArray()[0];
    EXPECT_EQ(textOf(d, "user"), "tester");
    const json::Value& rec = *d.find("record");
    if (c.entity == "sale") {  // the kept text holds the lines' descriptions too
      EXPECT_EQ(textOf(rec.find("lines")->asArray().at(0), "description"), "رنگ آبی");
    } else {
      EXPECT_EQ(json::write(rec), json::write(asKept(was[c.entity])));
    }
  }
  for (auto it = cases.rbegin(); it != cases.rend(); ++it) {
    SCOPED_TRACE(it->entity);
    Answer back = tester_.call("restore_record", ref(it->entity, it->id));
    ASSERT_TRUE(back.success()) << back.body;
    EXPECT_EQ(back.message(), "رکورد بازگردانده شد.");
    const json::Value now = tester_.ok("get_record", ref(it->entity, it->id));
    EXPECT_EQ(json::write(back.data()), json::write(now));
    EXPECT_EQ(sameRecord(now), sameRecord(was[it->entity]));
    // A new version, two past the one deleted (the delete was one change, the restore another).
    EXPECT_EQ(now.find("version")->asNumber(), was[it->entity].find("version")->asNumber() + 2);
    EXPECT_EQ(tester_.ok("list_deleted", with(json::Value::object(), "entity", it->entity)).asArray().size(), 0u);
    // Once back, it is not deleted: a second restore is refused and changes nothing.
    Answer again = tester_.call("restore_record", ref(it->entity, it->id));
    EXPECT_FALSE(again.success());
    EXPECT_EQ(again.message(), "این رکورد حذف نشده است؛ چیزی برای بازگرداندن نیست.");
  }
  EXPECT_EQ(server_->query(saleLines), storedLines);
  // A stale desk still holding the deleted version is told the record changed.
  Answer stale = tester_.call("update_record", with(with(with(purchaseInvoice("I"), "entity", "invoice"), "id", invoice),
                                                    "version", was["invoice"].find("version")->asNumber()));
  EXPECT_FALSE(stale.success());
  EXPECT_TRUE(stale.data().find("conflict")->asBool());

  // A record that never was.
  for (const char* action : {"restore_record", "get_history"}) {
    Answer none = tester_.call(action, ref("invoice", 987654));
    EXPECT_FALSE(none.success()) << action;
    EXPECT_EQ(json::write(none.data()), R"({"not_found":true})") << action;
  }
  EXPECT_FALSE(tester_.call("list_deleted", with(json::Value::object(), "entity", "purchase")).success());
  // New records still get new ids.
  EXPECT_GT(idOf(tester_.ok("create_invoice", purchaseInvoice("next"))), invoice);
}

TEST_P(History, AReceiptComesBackOnlyWhileItsSalesInvoiceExists) {
  const double sale = idOf(tester_.ok("create_sale", salePayload("S")));
  const double receipt = idOf(tester_.ok("create_receipt", cashReceipt(json::Value(sale))));
  tester_.ok("delete_record", ref("receipt", receipt));
  tester_.ok("delete_record", ref("sale", sale));
  Answer refused = tester_.call("restore_record", ref("receipt", receipt));
  EXPECT_FALSE(refused.success());
  EXPECT_EQ(refused.message(), "فاکتور فروش این دریافتی دیگر وجود ندارد؛ نخست آن فاکتور را بازگردانید.");
  EXPECT_EQ(tester_.ok("get_history", ref("receipt", receipt)).asArray().size(), 2u);
  EXPECT_EQ(tester_.ok("list_deleted", with(json::Value::object(), "entity", "receipt")).asArray().size(), 1u);
  // Once the sales invoice is back, so can the receipt be.
  tester_.ok("restore_record", ref("sale", sale));
  EXPECT_EQ(tester_.ok("restore_record", ref("receipt", receipt)).find("sale_id")->asNumber(), sale);
  EXPECT_FALSE(tester_.call("delete_record", ref("sale", sale)).success());
}

// The server is killed while two desks save: every acknowledged change has exactly one entry
// holding what the desk was answered, and no entry stands without its change.
TEST_P(History, AKilledServerLeavesEveryAcknowledgedChangeWithExactlyOneEntry) {
  constexpr int kRecords = 4;
  std::vector<double> ids;
  for (int i = 0; i < kRecords; ++i) ids.push_back(idOf(tester_.ok("create_invoice", purchaseInvoice("K"))));
  std::mutex mu;
  std::map<std::pair<double, double>, std::string> acked;  // (id, version) -> the reply's record
  std::atomic<int> count{0};
  std::vector<std::thread> desks;
  for (int t = 0; t < 2; ++t)
    desks.emplace_back([&, t] {
      auto cli = server_->client();
      for (int i = 0;; ++i) {
        const double id = ids[static_cast<size_t>((i * 2 + t) % kRecords)];
        json::Value edit = with(with(purchaseInvoice("K", "save " + std::to_string(i)), "entity", "invoice"), "id", id);
        Answer a = call(*cli, "update_record", edit, tester_.token);
        if (a.status == 0) return;  // the server is gone
        if (!a.success()) continue;
        std::lock_guard lock(mu);
        acked[{id, a.data().find("version")->asNumber()}] = json::write(a.data());
        ++count;
      }
    });
  while (count < 120) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->kill();
  for (auto& d : desks) d.join();

  server_->start();
  tester_ = {server_->client(), server_->token()};
  std::map<double, json::Value> histories;
  for (double id : ids) {
    SCOPED_TRACE(id);
    const json::Value now = tester_.ok("get_record", ref("invoice", id));
    const json::Value history = tester_.ok("get_history", ref("invoice", id));
    const double version = now.find("version")->asNumber();
    // One entry per version, 1 to the record's own, the newest holding the record as it is.
    ASSERT_EQ(history.asArray().size(), static_cast<size_t>(version));
    for (size_t i = 0; i < history.asArray().size(); ++i)
      EXPECT_EQ(history.asArray()[i].find("version")->asNumber(), version - static_cast<double>(i));
    EXPECT_EQ(json::write(*history.asArray()[0].find("after")), json::write(now));
    histories[id] = history;
  }
  for (const auto& [key, reply] : acked) {
    const json::Array& entries = histories[key.first].asArray();
    const double newest = entries.at(0).find("version")->asNumber();
    ASSERT_LE(key.second, newest) << "lost version " << key.second << " of " << key.first;
    EXPECT_EQ(json::write(*entries.at(static_cast<size_t>(newest - key.second)).find("after")), reply);
  }
}

INSTANTIATE_TEST_SUITE_P(, History, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
