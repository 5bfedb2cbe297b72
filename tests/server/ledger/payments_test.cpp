// Money out: payments against a purchase invoice that never take more than it owes, the firm's
// own cheques and their moves, Sayad ids, what each purchase invoice still owes after every
// step, the rules of delete and restore, and the party's statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "json/writer.h"
#include "payloads.h"
#include "server_process.h"

using namespace tarnel;
using namespace tarnel::server::testing;

namespace {

double idOf(const json::Value& rec) { return rec.find("id")->asNumber(); }
double num(const json::Value& v, const char* key) {
  const json::Value* f = v.find(key);
  return f && f->isNumber() ? f->asNumber() : -1e18;
}
std::string textOf(const json::Value& v, const char* key) {
  const json::Value* f = v.find(key);
  return f && f->isString() ? f->asString() : "<" + std::string(key) + " missing>";
}
std::string keysOf(const json::Value& v) {
  std::string out;
  for (const json::Member& m : v.asObject()) out += m.key + ",";
  return out;
}

const std::map<std::string, std::string> kLabels = {
    {"issued", "صادرشده"}, {"cleared", "پاس‌شده"}, {"bounced", "برگشتی"}, {"voided", "باطل‌شده"}};

json::Value purchaseOf(double total, const std::string& no = "P-1", json::Value party = json::Value()) {
  json::Value p = purchaseInvoice(no);
  json::Value lines = json::Value::array();
  lines.push(line("A", 1, total, total));
  p.set("lines", lines);
  p.set("total_amount", total);
  p.set("total_qty", 1.0);
  if (!party.isNull()) p.set("party_id", party);
  return p;
}

json::Value issuedCheque(const std::string& no, double amount, const std::string& sayad = "") {
  json::Value c = cheque(no, amount, "1404/06/01");
  c.set("bank", "ملت");
  if (!sayad.empty()) c.set("sayad_id", sayad);
  return c;
}

json::Value paymentOf(double invoice, double cash, const std::vector<json::Value>& cheques = {}) {
  json::Value p = json::Value::object();
  p.set("invoice_id", invoice);
  p.set("date", "1404/02/01");
  p.set("description", "تسویه");
  json::Value list = json::Value::array();
  double sum = 0;
  for (const json::Value& c : cheques) {
    list.push(c);
    sum += num(c, "amount");
  }
  p.set("checks", list);
  p.set("cash_amount", cash);
  p.set("non_cash_amount", sum);
  p.set("total_amount", cash + sum);
  return p;
}

std::string sayad(int n) {
  std::string s = std::to_string(n);
  return std::string(16 - s.size(), '1') + s;
}

class Payments : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_AVAILABLE(GetParam());
    server_ = std::make_unique<ServerProcess>(GetParam());
  }
  json::Value ok(const std::string& action, const json::Value& data) {
    Answer a = server_->call(action, data);
    EXPECT_TRUE(a.success()) << action << ": " << a.body;
    return a.data();
  }
  json::Value balanceOf(double invoice) {
    const json::Value all = ok("list_purchase_balances", json::Value::object());
    for (const json::Value& b : all.asArray())
      if (num(b, "invoice_id") == invoice) return b;
    return json::Value();
  }
  // {cash, cleared, pending, bounced, remainder} of the invoice as list_purchase_balances gives it.
  std::vector<double> figures(double invoice) {
    const json::Value b = balanceOf(invoice);
    return {num(b, "cash"), num(b, "cleared"), num(b, "pending"), num(b, "bounced"), num(b, "remainder")};
  }
  json::Value listedCheque(double id) {
    const json::Value all = ok("list_cheques", json::Value::object());
    for (const json::Value& c : all.asArray())
      if (idOf(c) == id && textOf(c, "direction") == "issued") return c;
    return json::Value();
  }
  Answer moveTo(double id, const std::string& status) {
    const json::Value now = listedCheque(id);
    json::Value c = json::Value::object();
    c.set("id", id);
    c.set("version", now.isNull() ? 1.0 : num(now, "version"));
    c.set("direction", "issued");
    c.set("status", status);
    return server_->call("update_cheque", c);
  }
  json::Value edit(const json::Value& payment, json::Value payload) {
    payload.set("entity", "payment");
    payload.set("id", idOf(payment));
    payload.set("version", num(ok("get_record", ref("payment", idOf(payment))), "version"));
    return payload;
  }
  std::unique_ptr<ServerProcess> server_;
};

// Part payments add up to what the invoice owes; one rial more is refused with what it owes,
// in the message and in data; the balance after each is what the payments leave.
TEST_P(Payments, PartPaymentsSumToThePurchaseAndOneMoreIsRefused) {
  const double invoice = idOf(ok("create_invoice", purchaseOf(12000)));
  EXPECT_EQ(figures(invoice), (std::vector<double>{0, 0, 0, 0, 12000}));
  struct Step {
    double cash;
    std::vector<json::Value> cheques;
    bool saved;
    double owedAfter;
  };
  const std::vector<Step> steps = {
      {5000, {}, true, 7000},
      {0, {issuedCheque("1", 3000), issuedCheque("2", 1000)}, true, 3000},
      {1, {issuedCheque("3", 3000)}, false, 3000},  // one rial past
      {2000, {issuedCheque("4", 1000)}, true, 0},
      {1, {}, false, 0},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& st = steps[i];
    const Answer a = server_->call("create_payment", paymentOf(invoice, st.cash, st.cheques));
    ASSERT_EQ(a.success(), st.saved) << a.body;
    if (st.saved) {
      EXPECT_EQ(a.message(), "پرداختی ثبت شد.");
      EXPECT_EQ(num(a.data(), "invoice_remainder"), st.owedAfter);
    } else {
      const std::string owed = st.owedAfter == 0 ? "۰" : "۳٬۰۰۰";
      EXPECT_EQ(a.message(), "مبلغ پرداختی از ماندهٔ فاکتور خرید بیشتر است؛ ماندهٔ فاکتور " + owed + " ریال است.");
      EXPECT_EQ(json::write(a.data()), "{\"owed\":" + std::to_string(static_cast<int>(st.owedAfter)) + "}");
    }
    EXPECT_EQ(balanceOf(invoice).find("remainder")->asNumber(), st.owedAfter);
  }
  EXPECT_EQ(figures(invoice), (std::vector<double>{7000, 0, 5000, 0, 0}));

  const json::Array list = ok("list_payments", json::Value::object()).asArray();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_GT(idOf(list[0]), idOf(list[1]));  // newest first
  EXPECT_EQ(keysOf(list[0]),
            "cash_amount,checks,created_at,created_by,date,description,id,invoice_id,invoice_no,invoice_remainder,"
            "non_cash_amount,total_amount,updated_at,updated_by,version,");
  EXPECT_EQ(keysOf(list[0].find("checks")->asArray().at(0)),
            "amount,bank,check_date,check_no,id,note,payment_id,sayad_id,status,status_date,version,");
  EXPECT_EQ(textOf(list[0], "created_by"), ServerProcess::kUser);
  EXPECT_EQ(textOf(list[0].find("checks")->asArray().at(0), "status"), "issued");

  // The purchase renumbered shows its new number everywhere; it cannot owe less than was paid.
  json::Value renamed = with(with(with(purchaseOf(12000, "P-9"), "entity", "invoice"), "id", invoice), "version", 1.0);
  ok("update_record", renamed);
  EXPECT_EQ(textOf(ok("get_record", ref("payment", idOf(list[0]))), "invoice_no"), "P-9");
  EXPECT_EQ(textOf(balanceOf(invoice), "invoice_no"), "P-9");
  const Answer lower = server_->call("update_record", with(with(with(purchaseOf(11999, "P-9"), "entity", "invoice"),
                                                                 "id", invoice), "version", 2.0));
  EXPECT_FALSE(lower.success());
  EXPECT_EQ(lower.message(), "برای این فاکتور خرید ۱۲٬۰۰۰ ریال پرداخت شده است و مبلغ قابل پرداخت آن از این کمتر نمی‌شود؛ چیزی ذخیره نشد.");

  // An edit is measured without the payment itself: the last one may grow back to what it was.
  const json::Value last = list[0];
  const Answer same = server_->call("update_record", edit(last, paymentOf(invoice, 2000, {issuedCheque("4", 1000)})));
  EXPECT_TRUE(same.success()) << same.body;
  const Answer more = server_->call("update_record", edit(last, paymentOf(invoice, 2001, {issuedCheque("4", 1000)})));
  EXPECT_EQ(json::write(more.data()), R"({"owed":3000})");
}

// What a payment must add up to, whatever the desk sends.
TEST_P(Payments, APaymentThatDoesNotAddUpIsRefused) {
  const double invoice = idOf(ok("create_invoice", purchaseOf(12000)));
  struct Case {
    const char* name;
    json::Value payload;
    std::string message;
  };
  const json::Value good = paymentOf(invoice, 1000, {issuedCheque("1", 500)});
  json::Value checks2 = json::Value::array();
  checks2.push(issuedCheque("1", 500, sayad(1)));
  checks2.push(issuedCheque("2", 500, sayad(1)));
  const std::vector<Case> cases = {
      {"total", with(good, "total_amount", 1400.0),
       "مبلغ کل پرداختی («total_amount») ۱۴۰۰ ریال است، اما نقد و چک‌ها روی هم ۱۵۰۰ ریال است؛ چیزی ذخیره نشد."},
      {"non-cash", with(good, "non_cash_amount", 400.0),
       "مبلغ غیرنقد («non_cash_amount») ۴۰۰ ریال است، اما جمع چک‌ها ۵۰۰ ریال است؛ چیزی ذخیره نشد."},
      {"zero", paymentOf(invoice, 0), "مبلغ پرداختی صفر است؛ چیزی ذخیره نشد."},
      {"no invoice", with(good, "invoice_id", 98765.0),
       "فاکتور خریدی که این پرداختی به آن اشاره می‌کند («invoice_id») وجود ندارد."},
      {"invoice missing", without(good, "invoice_id"), "فیلد «invoice_id» الزامی است."},
      {"sayad short", paymentOf(invoice, 0, {issuedCheque("1", 500, "123456789012345")}),
       "شناسهٔ صیادی («checks[1].sayad_id») باید دقیقاً ۱۶ رقم باشد (یا خالی بماند)."},
      {"sayad letters", paymentOf(invoice, 0, {issuedCheque("1", 500, "12345678901234a6")}),
       "شناسهٔ صیادی («checks[1].sayad_id») باید دقیقاً ۱۶ رقم باشد (یا خالی بماند)."},
      {"sayad Persian digits", paymentOf(invoice, 0, {issuedCheque("1", 500, "۱۲۳۴۵۶۷۸۹۰۱۲۳۴۵۶")}),
       "شناسهٔ صیادی («checks[1].sayad_id») باید دقیقاً ۱۶ رقم باشد (یا خالی بماند)."},
      {"sayad twice", with(with(good, "checks", checks2), "non_cash_amount", 1000.0),
       "شناسهٔ صیادی ۱۱۱۱۱۱۱۱۱۱۱۱۱۱۱۱ پیش‌تر برای چک دیگری ثبت شده است."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value payload = c.payload;
    if (std::string(c.name) == "sayad twice") payload.set("total_amount", 2000.0);
    const Answer a = server_->call("create_payment", payload);
    EXPECT_FALSE(a.success());
    EXPECT_EQ(a.message(), c.message);
  }
  EXPECT_EQ(ok("list_payments", json::Value::object()).asArray().size(), 0u);
}

// Every issued status against every other: the table's moves go through, the rest are refused
// with both labels; each move leaves the balance it should, and a cheque put back that clears
// after all is held to what the invoice still owes.
TEST_P(Payments, IssuedChequesMoveByTheTableAndTheBalanceFollows) {
  const std::vector<std::string> all = {"issued", "cleared", "bounced", "voided"};
  const std::map<std::string, std::set<std::string>> allowed = {
      {"issued", {"cleared", "bounced", "voided"}}, {"bounced", {"cleared", "voided"}}, {"cleared", {}}, {"voided", {}}};
  const std::map<std::string, std::vector<std::string>> steps = {
      {"issued", {}}, {"cleared", {"cleared"}}, {"bounced", {"bounced"}}, {"voided", {"voided"}}};
  // What a cheque of 1000 in each status leaves of an invoice of 1000: {cleared, pending, bounced, remainder}.
  const std::map<std::string, std::vector<double>> owedIn = {{"issued", {0, 1000, 0, 0}},
                                                             {"cleared", {1000, 0, 0, 0}},
                                                             {"bounced", {0, 0, 1000, 1000}},
                                                             {"voided", {0, 0, 1000, 1000}}};
  for (const std::string& from : all) {
    for (const std::string& to : all) {
      SCOPED_TRACE(from + " -> " + to);
      const double invoice = idOf(ok("create_invoice", purchaseOf(1000, "P-" + from + to)));
      const json::Value payment = ok("create_payment", paymentOf(invoice, 0, {issuedCheque(from + to, 1000)}));
      const double id = idOf(payment.find("checks")->asArray().at(0));
      for (const std::string& step : steps.at(from)) ASSERT_TRUE(moveTo(id, step).success());
      const json::Value before = listedCheque(id);
      const Answer a = moveTo(id, to);
      const bool expected = from == to || allowed.at(from).count(to) > 0;
      ASSERT_EQ(a.success(), expected) << a.body;
      const std::string now = expected ? to : from;
      if (expected) {
        EXPECT_EQ(a.message(), "چک ذخیره شد.");
        EXPECT_EQ(textOf(a.data(), "status"), to);
        EXPECT_EQ(textOf(a.data(), "direction"), "issued");
        EXPECT_EQ(json::write(listedCheque(id)), json::write(a.data()));
      } else {
        EXPECT_EQ(a.message(), "چکی که «" + kLabels.at(from) + "» است نمی‌تواند «" + kLabels.at(to) + "» شود.");
        EXPECT_EQ(json::write(listedCheque(id)), json::write(before));
      }
      const std::vector<double> f = figures(invoice);
      EXPECT_EQ(std::vector<double>(f.begin() + 1, f.end()), owedIn.at(now));
    }
  }

  // A bounced cheque paid again in cash, then cleared after all, would pay twice: refused.
  const double invoice = idOf(ok("create_invoice", purchaseOf(1000, "P-twice")));
  const json::Value payment = ok("create_payment", paymentOf(invoice, 0, {issuedCheque("T", 1000)}));
  const double id = idOf(payment.find("checks")->asArray().at(0));
  ASSERT_TRUE(moveTo(id, "bounced").success());
  ok("create_payment", paymentOf(invoice, 400));
  const Answer twice = moveTo(id, "cleared");
  EXPECT_EQ(twice.message(), "مبلغ پرداختی از ماندهٔ فاکتور خرید بیشتر است؛ ماندهٔ فاکتور ۶۰۰ ریال است.");
  EXPECT_EQ(json::write(twice.data()), R"({"owed":600})");
  EXPECT_EQ(figures(invoice), (std::vector<double>{400, 0, 0, 1000, 600}));
  // The move is a change of its payment: a history entry, one version on.
  const json::Value hist = ok("get_history", ref("payment", idOf(payment)));
  EXPECT_EQ(textOf(hist.asArray().at(0), "action"), "update_cheque");
  EXPECT_EQ(num(ok("get_record", ref("payment", idOf(payment))), "version"), 2);
}

// list_cheques answers both kinds, each with its direction; an issued one names its payment,
// its purchase invoice by its current number and the invoice's party.
TEST_P(Payments, ListChequesAnswersBothKinds) {
  const double party = idOf(ok("create_party", with(with(json::Value::object(), "name", "پخش البرز"), "kind", "supplier")));
  const double invoice = idOf(ok("create_invoice", purchaseOf(5000, "P-7", json::Value(party))));
  const json::Value payment = ok("create_payment", paymentOf(invoice, 0, {issuedCheque("900", 5000, sayad(7))}));
  ok("create_receipt", chequeReceipt(json::Value()));
  const json::Array list = ok("list_cheques", json::Value::object()).asArray();
  ASSERT_EQ(list.size(), 3u);
  std::map<std::string, int> directions;
  for (const json::Value& c : list) directions[textOf(c, "direction")]++;
  EXPECT_EQ(directions, (std::map<std::string, int>{{"issued", 1}, {"received", 2}}));
  // By due date: 1404/03/01 (received), 1404/06/01 (issued), 1404/12/29 (received).
  EXPECT_EQ(textOf(list[1], "direction"), "issued");
  EXPECT_EQ(keysOf(list[1]),
            "amount,bank,check_date,check_no,direction,id,invoice_id,invoice_no,note,party_name,payment_date,payment_id,"
            "sayad_id,status,status_date,version,");
  EXPECT_EQ(num(list[1], "payment_id"), idOf(payment));
  EXPECT_EQ(num(list[1], "invoice_id"), invoice);
  EXPECT_EQ(textOf(list[1], "invoice_no"), "P-7");
  EXPECT_EQ(textOf(list[1], "party_name"), "پخش البرز");
  EXPECT_EQ(textOf(list[1], "sayad_id"), sayad(7));
  // A received cheque moves as before without a direction; an unknown direction is refused.
  const Answer bad = server_->call("update_cheque", with(with(with(json::Value::object(), "id", idOf(list[1])),
                                                               "version", 1.0), "direction", "out"));
  EXPECT_EQ(bad.message(), "جهت چک «direction» نامعتبر است؛ received یا issued لازم است.");
}

// A Sayad id stands on one live issued cheque: refused on another payment (with the id in data)
// and on an edit that would take it, free again once its payment is deleted; ids move between
// the cheques of one payment.
TEST_P(Payments, SayadIdsAreUniqueAmongLiveIssuedCheques) {
  const double invoice = idOf(ok("create_invoice", purchaseOf(100000)));
  const json::Value first = ok("create_payment", paymentOf(invoice, 0, {issuedCheque("1", 100, sayad(1)),
                                                                       issuedCheque("2", 100, sayad(2))}));
  const Answer taken = server_->call("create_payment", paymentOf(invoice, 0, {issuedCheque("3", 100, sayad(2))}));
  EXPECT_EQ(taken.message(), "شناسهٔ صیادی ۱۱۱۱۱۱۱۱۱۱۱۱۱۱۱۲ پیش‌تر برای چک دیگری ثبت شده است.");
  EXPECT_EQ(json::write(taken.data()), "{\"sayad_id\":\"" + sayad(2) + "\"}");
  const json::Value second = ok("create_payment", paymentOf(invoice, 0, {issuedCheque("3", 100, sayad(3))}));
  const Answer takenByEdit =
      server_->call("update_record", edit(second, paymentOf(invoice, 0, {issuedCheque("3", 100, sayad(1))})));
  EXPECT_EQ(json::write(takenByEdit.data()), "{\"sayad_id\":\"" + sayad(1) + "\"}");
  // Swapped between the two cheques of one payment.
  const json::Value swapped = ok("update_record", edit(first, paymentOf(invoice, 0, {issuedCheque("1", 100, sayad(2)),
                                                                                     issuedCheque("2", 100, sayad(1))})));
  EXPECT_EQ(textOf(swapped.find("checks")->asArray().at(0), "sayad_id"), sayad(2));
  // An edit that leaves the id out keeps it.
  const json::Value kept = ok("update_record", edit(first, paymentOf(invoice, 0, {issuedCheque("1", 100),
                                                                                  issuedCheque("2", 100)})));
  EXPECT_EQ(textOf(kept.find("checks")->asArray().at(0), "sayad_id"), sayad(2));
  ok("delete_record", ref("payment", idOf(first)));
  ok("create_payment", paymentOf(invoice, 0, {issuedCheque("4", 100, sayad(2))}));
  // The deleted payment cannot come back with an id another cheque now holds.
  const Answer restored = server_->call("restore_record", ref("payment", idOf(first)));
  EXPECT_EQ(json::write(restored.data()), "{\"sayad_id\":\"" + sayad(2) + "\"}");
}

// What may be deleted and restored: a purchase a live payment names stays; a payment whose
// cheque has moved on stays and keeps that cheque; a deleted payment comes back as it was, only
// while its invoice still owes it; closed periods refuse payments dated in them.
TEST_P(Payments, DeleteAndRestoreRules) {
  const double invoice = idOf(ok("create_invoice", purchaseOf(10000)));
  const json::Value payment = ok("create_payment", paymentOf(invoice, 1000, {issuedCheque("A", 2000), issuedCheque("B", 3000)}));
  const Answer named = server_->call("delete_record", ref("invoice", invoice));
  EXPECT_EQ(named.message(),
            "۱ پرداختی به این فاکتور خرید اشاره می‌کند؛ پیش از حذف فاکتور، آن پرداختی‌ها را حذف یا به فاکتور دیگری منتقل کنید.");

  const double chequeA = idOf(payment.find("checks")->asArray().at(0));
  ASSERT_TRUE(moveTo(chequeA, "cleared").success());
  const Answer lose = server_->call("update_record", edit(payment, paymentOf(invoice, 1000, {issuedCheque("B", 3000)})));
  EXPECT_EQ(lose.message(), "چک A «پاس‌شده» است و از پرداختی حذف نمی‌شود؛ چیزی ذخیره نشد.");
  const Answer change = server_->call("update_record", edit(payment, paymentOf(invoice, 1000, {issuedCheque("A", 2500),
                                                                                               issuedCheque("B", 3000)})));
  EXPECT_EQ(change.message(), "چک A «پاس‌شده» است؛ مبلغ، تاریخ، بانک و شناسهٔ صیادی آن دیگر تغییر نمی‌کند. چیزی ذخیره نشد.");
  const Answer undeleted = server_->call("delete_record", with(ref("payment", idOf(payment)), "version", 2.0));
  EXPECT_EQ(undeleted.message(), "چک A «پاس‌شده» است؛ پرداختی آن حذف نمی‌شود.");
  const Answer stale = server_->call("delete_record", with(ref("payment", idOf(payment)), "version", 1.0));
  EXPECT_TRUE(stale.data().find("conflict")->asBool()) << stale.body;
  json::Value staleEdit = edit(payment, paymentOf(invoice, 1000, {issuedCheque("A", 2000), issuedCheque("B", 3000)}));
  const Answer staleSave = server_->call("update_record", with(staleEdit, "version", 1.0));
  EXPECT_EQ(num(*staleSave.data().find("record"), "version"), 2) << staleSave.body;

  // A payment of issued cheques alone goes, and comes back with its ids and states.
  const json::Value other = ok("create_payment", paymentOf(invoice, 0, {issuedCheque("C", 4000)}));
  EXPECT_EQ(figures(invoice), (std::vector<double>{1000, 2000, 7000, 0, 0}));
  ok("delete_record", with(ref("payment", idOf(other)), "version", 1.0));
  EXPECT_EQ(figures(invoice), (std::vector<double>{1000, 2000, 3000, 0, 4000}));
  const json::Array deleted = ok("list_deleted", with(json::Value::object(), "entity", "payment")).asArray();
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(idOf(*deleted[0].find("record")), idOf(other));
  const json::Value back = ok("restore_record", ref("payment", idOf(other)));
  EXPECT_EQ(json::write(*back.find("checks")), json::write(*other.find("checks")));
  EXPECT_EQ(num(back, "version"), 3);
  EXPECT_EQ(figures(invoice), (std::vector<double>{1000, 2000, 7000, 0, 0}));
  std::vector<std::string> actions;
  const json::Value hist = ok("get_history", ref("payment", idOf(other)));
  for (const json::Value& h : hist.asArray()) actions.push_back(textOf(h, "action"));
  EXPECT_EQ(actions, (std::vector<std::string>{"restore", "delete", "create"}));

  // Deleted again, its place taken meanwhile: the restore would pay past what is owed.
  ok("delete_record", ref("payment", idOf(other)));
  ok("create_payment", paymentOf(invoice, 1000));
  const Answer over = server_->call("restore_record", ref("payment", idOf(other)));
  EXPECT_EQ(json::write(over.data()), R"({"owed":3000})");

  // The books closed through 1404/02/31: a payment dated in them is refused, so is its delete.
  ok("close_period", with(json::Value::object(), "through", "1404/02/31"));
  const Answer closed = server_->call("create_payment", paymentOf(invoice, 1));
  EXPECT_EQ(json::write(closed.data()), R"({"closed_through":"1404/02/31"})");
  const Answer closedDelete = server_->call("delete_record", ref("payment", idOf(payment)));
  EXPECT_EQ(json::write(closedDelete.data()), R"({"closed_through":"1404/02/31"})");
  EXPECT_TRUE(server_->call("create_payment", with(paymentOf(invoice, 1), "date", "1404/03/01")).success());
}

// The party's statement: its purchase a credit, each payment a debit of its cash and cheques, a
// bounced or voided issued cheque a credit putting it back; the balances' payable is what its
// purchases still owe, and the statement closes on the balance.
TEST_P(Payments, StatementAndBalancesCountPayments) {
  const double party = idOf(ok("create_party", with(with(json::Value::object(), "name", "پخش البرز"), "kind", "supplier")));
  const double invoice = idOf(ok("create_invoice", purchaseOf(12000, "P-3", json::Value(party))));
  const json::Value payment = ok("create_payment", paymentOf(invoice, 2000, {issuedCheque("X", 4000), issuedCheque("Y", 1000)}));
  const json::Array checks = payment.find("checks")->asArray();
  ASSERT_TRUE(moveTo(idOf(checks[0]), "bounced").success());
  ASSERT_TRUE(moveTo(idOf(checks[1]), "voided").success());
  const json::Value st = ok("get_statement", with(json::Value::object(), "party_id", party));
  std::vector<std::string> lines;
  for (const json::Value& e : st.find("entries")->asArray())
    lines.push_back(textOf(e, "entity") + " " + json::write(*e.find("debit")) + " " + json::write(*e.find("credit")) +
                    " " + json::write(*e.find("balance")) + " " + (e.find("direction") ? textOf(e, "direction") : "-") +
                    " " + (e.find("status") ? textOf(e, "status") : "-"));
  // The cheques were put back today, after the payment's day.
  EXPECT_EQ(lines, (std::vector<std::string>{"invoice 0 12000 -12000 - -", "payment 7000 0 -5000 - -",
                                             "cheque 0 4000 -9000 issued bounced", "cheque 0 1000 -10000 issued voided"}));
  EXPECT_EQ(num(st, "closing_balance"), -10000);
  const json::Value balances = ok("list_party_balances", json::Value::object());
  for (const json::Value& b : balances.asArray()) {
    if (num(b, "party_id") != party) continue;
    EXPECT_EQ(num(b, "payable"), 10000);
    EXPECT_EQ(num(b, "balance"), -10000);
  }
}

// Desks paying one invoice at once take turns: no more is paid than it owes.
TEST_P(Payments, DesksPayingAtOnceNeverPayPastWhatIsOwed) {
  const double invoice = idOf(ok("create_invoice", purchaseOf(1000)));
  const std::string token = server_->token();
  std::vector<std::thread> desks;
  std::vector<int> saved(8, 0);
  for (size_t i = 0; i < saved.size(); ++i)
    desks.emplace_back([&, i] {
      auto cli = server_->client();
      const Answer a = call(*cli, "create_payment", paymentOf(invoice, 0, {issuedCheque(std::to_string(i), 300)}), token);
      saved[i] = a.success() ? 1 : a.message().find("ماندهٔ فاکتور ۱۰۰ ریال") != std::string::npos ? 0 : -1;
    });
  for (auto& d : desks) d.join();
  EXPECT_EQ(std::count(saved.begin(), saved.end(), 1), 3);
  EXPECT_EQ(std::count(saved.begin(), saved.end(), 0), 5);
  EXPECT_EQ(figures(invoice), (std::vector<double>{0, 0, 900, 0, 100}));

  // Retries of one save racing each other book it once, and answer its reply.
  const double other = idOf(ok("create_invoice", purchaseOf(1000, "P-2")));
  const json::Value retried = with(paymentOf(other, 300), "request_id", "r-1");
  std::vector<std::string> replies(4);
  desks.clear();
  for (size_t i = 0; i < replies.size(); ++i)
    desks.emplace_back([&, i] {
      auto cli = server_->client();
      replies[i] = json::write(call(*cli, "create_payment", retried, token).data());
    });
  for (auto& d : desks) d.join();
  EXPECT_EQ(std::set<std::string>(replies.begin(), replies.end()).size(), 1u);
  EXPECT_EQ(figures(other), (std::vector<double>{300, 0, 0, 0, 700}));
}

// Desks saving one Sayad id at once: one is saved, the others are refused naming it.
TEST_P(Payments, DesksSavingOneSayadIdAtOnceSaveItOnce) {
  // Each of its own invoice: payments of one invoice take turns already.
  std::vector<double> invoices;
  for (int i = 0; i < 16; ++i) invoices.push_back(idOf(ok("create_invoice", purchaseOf(1000, "S-" + std::to_string(i)))));
  const std::string token = server_->token();
  std::vector<std::thread> desks;
  std::vector<std::string> messages(invoices.size());
  for (size_t i = 0; i < messages.size(); ++i)
    desks.emplace_back([&, i] {
      auto cli = server_->client();
      const Answer a = call(*cli, "create_payment", paymentOf(invoices[i], 0, {issuedCheque("1", 100, sayad(9))}), token);
      messages[i] = a.success() ? "saved" : a.message();
    });
  for (auto& d : desks) d.join();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "saved"), 1);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "شناسهٔ صیادی ۱۱۱۱۱۱۱۱۱۱۱۱۱۱۱۹ پیش‌تر برای چک دیگری ثبت شده است."), 15);
}

// --check names every payment that breaks a rule, written past the server by a careless hand.
TEST_P(Payments, CheckListsPlantedFaultsOfPayments) {
  const double invoice = idOf(ok("create_invoice", purchaseOf(10000)));
  const json::Value payment = ok("create_payment", paymentOf(invoice, 1000, {issuedCheque("A", 2000, sayad(5))}));
  const double id = idOf(payment), cheque = idOf(payment.find("checks")->asArray().at(0));
  std::vector<std::string> args = server_->booksArgs();
  args.push_back("--check");
  std::string errors;
  ASSERT_EQ(runServerCommand(args, "", &errors), 0) << errors;
  auto n = [](double d) { return std::to_string(static_cast<long long>(d)); };
  const std::vector<std::pair<std::string, std::string>> plants = {
      {"UPDATE payments SET non_cash_amount = 1500 WHERE id = " + n(id),
       "payment " + n(id) + ": non-cash amount 1500, but its cheques add up to 2000"},
      {"UPDATE payments SET total_amount = 2500 WHERE id = " + n(id),
       "payment " + n(id) + ": total 2500, but its cash and cheques add up to 3000"},
      {"UPDATE payment_checks SET status = 'lost' WHERE id = " + n(cheque),
       "issued cheque " + n(cheque) + ": a status outside the table"},
      {"UPDATE payment_checks SET sayad_id = '12ab' WHERE id = " + n(cheque),
       "issued cheque " + n(cheque) + ": a Sayad id that is not 16 digits"},
      {"UPDATE invoices SET payable = 500 WHERE id = " + n(invoice),
       "purchase invoice " + n(invoice) + ": owes 500, but its payments have paid 1000"},
  };
  for (const auto& [sql, finding] : plants) ASSERT_TRUE(server_->write(sql)) << sql;
  EXPECT_EQ(runServerCommand(args, "", &errors), 1);
  for (const auto& [sql, finding] : plants) EXPECT_NE(errors.find(finding), std::string::npos) << finding << "\n" << errors;
}

INSTANTIATE_TEST_SUITE_P(, Payments, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
