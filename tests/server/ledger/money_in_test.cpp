// Money in as it comes: part payments in cash and cheques together, never more than the sales
// invoice still owes (an edit leaving itself out, a bounced cheque owed again), the invoice's
// number and what it owes read as they are now, and received cheques' Sayad ids.
#include <gtest/gtest.h>

#include <optional>

#include "json/writer.h"
#include "payloads.h"
#include "server_process.h"

using namespace tarnel;
using namespace tarnel::server::testing;

namespace {

double idOf(const json::Value& rec) { return rec.find("id")->asNumber(); }
double num(const json::Value& v, const char* key) { return v.find(key)->asNumber(); }
std::string textOf(const json::Value& v, const char* key) {
  const json::Value* f = v.find(key);
  return f && f->isString() ? f->asString() : "<" + std::string(key) + " missing>";
}

// A receipt of `cash` and `cheques` on `sale`, its sums as the page makes them.
json::Value receiptOf(json::Value sale, double cash, std::vector<json::Value> cheques = {}) {
  json::Value p = without(cashReceipt(std::move(sale)), "invoice_no");
  json::Value list = json::Value::array();
  double sum = 0;
  for (json::Value& c : cheques) {
    sum += num(c, "amount");
    list.push(std::move(c));
  }
  p.set("cash_amount", cash);
  p.set("non_cash_amount", sum);
  p.set("total_amount", cash + sum);
  p.set("is_non_cash", sum > 0);
  p.set("checks", list);
  return p;
}

json::Value sayadCheque(const std::string& no, double amount, const std::string& sayad) {
  return with(cheque(no, amount, "1404/06/01"), "sayad_id", sayad);
}

json::Value edit(json::Value p, double id) { return with(with(std::move(p), "entity", "receipt"), "id", id); }

std::string owedMessage(const std::string& persian) {
  return "مبلغ دریافتی از ماندهٔ فاکتور بیشتر است؛ ماندهٔ فاکتور " + persian + " ریال است.";
}

class MoneyIn : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_AVAILABLE(GetParam());
    server_ = std::make_unique<ServerProcess>(GetParam());
  }
  ServerProcess& server() { return *server_; }
  json::Value ok(const std::string& action, const json::Value& data) {
    Answer a = server().call(action, data);
    EXPECT_TRUE(a.success()) << action << ": " << a.body;
    return a.data();
  }
  // What the sales invoice still owes, as list_sale_balances says it, and as each of its
  // receipts says it in the list, alone and in the report.
  double owedBy(double sale) {
    double owed = -1;
    const json::Value balances = ok("list_sale_balances", json::Value::object());
    for (const json::Value& b : balances.asArray())
      if (num(b, "sale_id") == sale) owed = num(b, "remainder");
    const json::Value listed = ok("list_receipts", json::Value::object()), report = ok("get_report", json::Value::object());
    for (const json::Value* list : {&listed, report.find("receipts")})
      for (const json::Value& r : list->asArray()) {
        if (!r.find("sale_id")->isNumber() || num(r, "sale_id") != sale) continue;
        EXPECT_EQ(num(r, "sale_remainder"), owed) << json::write(r);
        EXPECT_EQ(num(ok("get_record", ref("receipt", idOf(r))), "sale_remainder"), owed);
      }
    return owed;
  }
  // A refusal for taking more than is owed, with the figure in its data.
  void expectOwed(const Answer& a, double owed, const std::string& persian) {
    EXPECT_FALSE(a.success()) << a.body;
    EXPECT_EQ(a.message(), owedMessage(persian));
    ASSERT_TRUE(a.data().isObject()) << a.body;
    EXPECT_EQ(json::write(a.data()), "{\"owed\":" + json::write(json::Value(owed)) + "}");
  }
  std::unique_ptr<ServerProcess> server_;
};

// The bookkeeper's day: part payments in cash, in cash and cheques together, each on its own
// date, up to the invoice's total and not a rial past it; a bounced cheque is owed again.
TEST_P(MoneyIn, PartPaymentsMakeTheInvoicesTotalAndNoMore) {
  const double sale = idOf(ok("create_sale", salePayload("S-1")));  // 1,000,001
  struct Step {
    const char* name;
    json::Value receipt;
    double owedAfter;                  // what the invoice owes after the step
    std::optional<std::string> owed;   // refused: the owed figure as the message writes it
    double owedFigure = 0;             // and as its data gives it
  };
  const std::vector<Step> steps = {
      {"cash first", with(receiptOf(sale, 400000), "date", "1404/02/11"), 600001, {}},
      {"cash and two post-dated cheques", with(receiptOf(sale, 100000, {cheque("71", 250000, "1404/05/01"),
                                                                         cheque("72", 150000, "1404/06/01")}),
                                               "date", "1404/03/15"),
       100001, {}},
      {"a rial past what it owes", receiptOf(sale, 100002), 100001, "۱۰۰٬۰۰۱", 100001},
      {"a cheque past what it owes", receiptOf(sale, 0, {cheque("73", 100002, "1404/07/01")}), 100001, "۱۰۰٬۰۰۱", 100001},
      {"the rest", receiptOf(sale, 100001), 0, {}},
      {"one more once paid", receiptOf(sale, 1), 0, "۰"},
  };
  std::vector<double> made;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    Answer a = server().call("create_receipt", s.receipt);
    if (s.owed) {
      expectOwed(a, s.owedFigure, *s.owed);
    } else {
      ASSERT_TRUE(a.success()) << a.body;
      made.push_back(idOf(a.data()));
      EXPECT_EQ(textOf(a.data(), "date"), textOf(s.receipt, "date"));  // the day the money came
    }
    EXPECT_EQ(owedBy(sale), s.owedAfter);
  }
  // The partners share what came in, cash and cheques alike.
  const json::Value mixed = ok("get_record", ref("receipt", made[1]));
  EXPECT_EQ(num(mixed, "total_amount"), 500000);
  EXPECT_EQ(num(mixed, "share_zelmavi") + num(mixed, "share_darmik"), 500000);
  EXPECT_EQ(num(mixed, "share_zelmavi"), 250000);

  // The cheque of 150,000 bounces: the invoice owes it again, and takes it again.
  const double bouncing = idOf(mixed.find("checks")->asArray().at(1));
  for (const char* status : {"deposited", "bounced"}) {
    json::Value listed;
    const json::Value all = ok("list_cheques", json::Value::object());
    for (const json::Value& c : all.asArray())
      if (idOf(c) == bouncing) listed = c;
    ok("update_cheque", with(with(with(json::Value::object(), "id", bouncing), "version", num(listed, "version")),
                             "status", std::string(status)));
  }
  EXPECT_EQ(owedBy(sale), 150000);
  expectOwed(server().call("create_receipt", receiptOf(sale, 150001)), 150000, "۱۵۰٬۰۰۰");
  // Its receipt may still be edited: the bounced cheque counts for nothing it could take twice.
  const json::Value again = ok("get_record", ref("receipt", made[1]));
  ok("update_record", with(edit(receiptOf(sale, 100000, {cheque("71", 250000, "1404/05/01"),
                                                           cheque("72", 150000, "1404/06/01")}),
                                made[1]),
                           "version", num(again, "version")));
  ok("create_receipt", receiptOf(sale, 150000));
  EXPECT_EQ(owedBy(sale), 0);

  // A deleted receipt comes back only within what is owed then.
  ok("delete_record", ref("receipt", made[0]));
  EXPECT_EQ(owedBy(sale), 400000);
  ok("create_receipt", receiptOf(sale, 1));
  Answer back = server().call("restore_record", ref("receipt", made[0]));
  expectOwed(back, 399999, "۳۹۹٬۹۹۹");
  EXPECT_FALSE(server().call("get_record", ref("receipt", made[0])).success());
  EXPECT_EQ(owedBy(sale), 399999);

  std::string errors;
  std::vector<std::string> args = server().booksArgs();
  args.push_back("--check");
  EXPECT_EQ(runServerCommand(args, "", &errors), 0) << errors;
}

// An edit is held to what the invoice owes without the receipt itself: raised within it, it is
// saved; a rial past it, refused with the figure; moved to another invoice, held to that one's.
TEST_P(MoneyIn, AnEditIsHeldToWhatTheInvoiceOwesWithoutIt) {
  const double sale = idOf(ok("create_sale", salePayload("E-1"))), other = idOf(ok("create_sale", salePayload("E-2")));
  const double first = idOf(ok("create_receipt", receiptOf(sale, 600000)));
  const double second = idOf(ok("create_receipt", receiptOf(sale, 300000)));
  struct Case {
    const char* name;
    double receipt;
    json::Value payload;
    double owedAfter;  // by `sale`
    std::optional<std::string> owed;
    double owedFigure = 0;
  };
  const std::vector<Case> cases = {
      {"raised within what is owed", first, receiptOf(sale, 700000), 1, {}},
      {"raised to the last rial", first, receiptOf(sale, 700001), 0, {}},
      {"raised a rial past it", first, receiptOf(sale, 700002), 0, "۷۰۰٬۰۰۱", 700001},
      {"the other raised by cheque", second, receiptOf(sale, 300000, {cheque("9", 1, "1404/04/01")}), 0, "۳۰۰٬۰۰۰", 300000},
      {"lowered", second, receiptOf(sale, 250000), 50000, {}},
      {"moved to an invoice that owes it all", second, receiptOf(other, 1000001), 300000, {}},
      {"moved back past what this one owes", second, receiptOf(sale, 300001), 300000, "۳۰۰٬۰۰۰", 300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = server().call("update_record", edit(c.payload, c.receipt));
    if (c.owed) expectOwed(a, c.owedFigure, *c.owed);
    else EXPECT_TRUE(a.success()) << a.body;
    EXPECT_EQ(owedBy(sale), c.owedAfter);
  }
  EXPECT_EQ(owedBy(other), 0);
}

// Nothing else takes an invoice past what it owes: a bounced cheque brought back counts again
// only within it, and a sales invoice is not made smaller than what its receipts took.
TEST_P(MoneyIn, NeitherAChequeBroughtBackNorASmallerInvoiceTakesMoreThanIsOwed) {
  const double sale = idOf(ok("create_sale", salePayload("B-1")));  // 1,000,001
  auto move = [&](double cheque, const char* status) {
    json::Value listed;
    const json::Value all = ok("list_cheques", json::Value::object());
    for (const json::Value& c : all.asArray())
      if (idOf(c) == cheque) listed = c;
    return server().call("update_cheque", with(with(with(json::Value::object(), "id", cheque), "version",
                                                    num(listed, "version")), "status", std::string(status)));
  };
  auto smaller = [&](double total) {
    json::Value p = with(with(salePayload("B-1"), "id", sale), "entity", "sale");
    json::Value lines = json::Value::array();
    lines.push(line("کالا", 1, total, total));
    p.set("lines", lines);
    p.set("total_amount", total);
    return server().call("update_record", p);
  };
  const double x = idOf(ok("create_receipt", receiptOf(sale, 0, {cheque("X", 600000, "1404/05/01")})).find("checks")
                            ->asArray().at(0));
  ok("create_receipt", receiptOf(sale, 400001));
  ASSERT_TRUE(move(x, "deposited").success());
  ASSERT_TRUE(move(x, "bounced").success());
  EXPECT_EQ(owedBy(sale), 600000);
  const double again = idOf(ok("create_receipt", receiptOf(sale, 600000)));  // paid in cash instead
  expectOwed(move(x, "deposited"), 0, "۰");
  expectOwed(move(x, "in_hand"), 0, "۰");
  EXPECT_EQ(owedBy(sale), 0);

  Answer below = smaller(999999);
  EXPECT_EQ(below.message(),
            "برای این فاکتور فروش ۱٬۰۰۰٬۰۰۱ ریال دریافت شده است و مبلغ قابل دریافت آن از این کمتر نمی‌شود؛ چیزی ذخیره نشد.");
  EXPECT_EQ(json::write(below.data()), "{\"received\":1000001}");
  ok("delete_record", ref("receipt", again));
  EXPECT_TRUE(smaller(500000).success());
  EXPECT_EQ(owedBy(sale), 99999);
  // Within what is owed, a cheque brought back counts again.
  const double y = idOf(ok("create_receipt", receiptOf(sale, 0, {cheque("Y", 50000, "1404/05/01")})).find("checks")
                            ->asArray().at(0));
  ASSERT_TRUE(move(y, "deposited").success());
  ASSERT_TRUE(move(y, "bounced").success());
  EXPECT_EQ(owedBy(sale), 99999);
  EXPECT_TRUE(move(y, "deposited").success());
  EXPECT_EQ(owedBy(sale), 49999);
  EXPECT_TRUE(move(x, "returned").success());  // what leaves the firm counts for nothing
  EXPECT_EQ(owedBy(sale), 49999);
}

// The receipt shows its sales invoice as it is now: a renumbered invoice's number and what it
// owes after its total changed, in every list that carries the receipt.
TEST_P(MoneyIn, AReceiptReadsItsInvoicesNumberAsItIsNow) {
  const json::Value sale = ok("create_sale", salePayload("S-1"));
  // A desk of the specified page still sends the number it saw.
  const double paid = idOf(ok("create_receipt", with(receiptOf(idOf(sale), 400000, {cheque("5", 100000, "1404/05/01")}),
                                                     "invoice_no", "copied at save")));
  const double alone = idOf(ok("create_receipt", with(receiptOf(json::Value(), 7), "invoice_no", "دستی")));
  json::Value renumbered = with(with(salePayload("S-9"), "id", idOf(sale)), "entity", "sale");
  json::Value lines = json::Value::array();
  lines.push(line("کالا", 1, 800000, 800000));
  renumbered.set("lines", lines);
  renumbered.set("total_amount", 800000.0);
  ok("update_record", renumbered);

  const json::Value listed = ok("list_receipts", json::Value::object()), report = ok("get_report", json::Value::object());
  for (const json::Value* list : {&listed, report.find("receipts")}) {
    ASSERT_EQ(list->asArray().size(), 2u);
    const json::Value& r = list->asArray()[1];
    EXPECT_EQ(idOf(r), paid);
    EXPECT_EQ(textOf(r, "invoice_no"), "S-9");
    EXPECT_EQ(num(r, "sale_remainder"), 300000);
    const json::Value& own = list->asArray()[0];
    EXPECT_EQ(textOf(own, "invoice_no"), "دستی");  // names no sales invoice: its own number
    EXPECT_TRUE(own.find("sale_remainder")->isNull());
  }
  const json::Value got = ok("get_record", ref("receipt", paid));
  EXPECT_EQ(textOf(got, "invoice_no"), "S-9");
  EXPECT_EQ(num(got, "sale_remainder"), 300000);
  EXPECT_EQ(textOf(ok("get_record", ref("receipt", alone)), "invoice_no"), "دستی");
  const json::Value window = ok("list_receipts", with(json::Value::object(), "window",
                                                      with(with(json::Value::object(), "offset", 0.0), "limit", 10.0)));
  EXPECT_EQ(json::write(window.find("rows")->asArray()[1]), json::write(got));
  const json::Value cheque = ok("list_cheques", json::Value::object()).asArray().at(0);
  EXPECT_EQ(textOf(cheque, "sale_invoice_no"), "S-9");
  EXPECT_EQ(textOf(cheque, "invoice_no"), "S-9");
  EXPECT_EQ(textOf(cheque, "direction"), "received");
  // An edit that sends no number keeps the receipt's own.
  ok("update_record", edit(receiptOf(json::Value(), 8), alone));
  EXPECT_EQ(textOf(ok("get_record", ref("receipt", alone)), "invoice_no"), "دستی");
}

// A Sayad id is 16 ASCII digits (the page turns other digits into these), and no two live
// received cheques share one; a deleted cheque's id is free again, and its receipt comes back
// only while it is.
TEST_P(MoneyIn, SayadIdsAreSixteenDigitsAndHeldByOneLiveCheque) {
  const std::string id = "1234567890123456";
  struct Case {
    const char* name;
    std::vector<json::Value> cheques;
    const char* message;  // null: accepted
    std::string refused = {};  // the id the refusal's data names
  };
  const std::string shape = "شناسهٔ صیادی چک ۱ («checks[1].sayad_id») باید ۱۶ رقم باشد؛ چیزی ذخیره نشد.";
  const std::string taken = "شناسهٔ صیادی ۱۲۳۴۵۶۷۸۹۰۱۲۳۴۵۶ پیش‌تر برای چک دیگری ثبت شده است.";
  const std::vector<Case> cases = {
      {"16 digits, spaces around", {sayadCheque("1", 10, " " + id + " ")}, nullptr},
      {"15 digits", {sayadCheque("2", 10, "123456789012345")}, shape.c_str(), "123456789012345"},
      {"17 digits", {sayadCheque("2", 10, "12345678901234567")}, shape.c_str(), "12345678901234567"},
      {"letters", {sayadCheque("2", 10, "12345678901234ab")}, shape.c_str(), "12345678901234ab"},
      {"Persian digits", {sayadCheque("2", 10, "۱۲۳۴۵۶۷۸۹۰۱۲۳۴۵۷")}, shape.c_str(), "۱۲۳۴۵۶۷۸۹۰۱۲۳۴۵۷"},
      {"held by a live cheque", {sayadCheque("2", 10, id)}, taken.c_str(), id},
      {"twice in one receipt", {sayadCheque("3", 10, "6543210987654321"), sayadCheque("4", 10, "6543210987654321")},
       "شناسهٔ صیادی ۶۵۴۳۲۱۰۹۸۷۶۵۴۳۲۱ پیش‌تر برای چک دیگری ثبت شده است.", "6543210987654321"},
      {"none, empty, absent", {sayadCheque("5", 10, ""), sayadCheque("6", 10, ""), cheque("7", 10, "1404/06/01")}, nullptr},
  };
  std::vector<double> made;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string count = server().query("SELECT count(*) FROM receipt_checks");
    Answer a = server().call("create_receipt", receiptOf(json::Value(), 0, c.cheques));
    EXPECT_EQ(a.success(), c.message == nullptr) << a.body;
    if (!c.message) {
      made.push_back(idOf(a.data()));
      continue;
    }
    EXPECT_EQ(a.message(), c.message);
    EXPECT_EQ(json::write(a.data()), json::write(with(json::Value::object(), "sayad_id", c.refused)));
    EXPECT_EQ(server().query("SELECT count(*) FROM receipt_checks"), count);
  }
  // Stored trimmed, with its drawer, and listed so.
  const double holder = made[0];
  json::Value signedBy = receiptOf(json::Value(), 0, {with(sayadCheque("1", 10, id), "drawer", "  بازرگانی نمونه ")});
  ok("update_record", edit(signedBy, holder));
  const json::Value rec = ok("get_record", ref("receipt", holder));
  const json::Value& kept = rec.find("checks")->asArray().at(0);
  EXPECT_EQ(textOf(kept, "sayad_id"), id);
  EXPECT_EQ(textOf(kept, "drawer"), "بازرگانی نمونه");
  const json::Value listed = ok("list_cheques", json::Value::object()).asArray().at(0);
  EXPECT_EQ(textOf(listed, "sayad_id"), id);
  EXPECT_EQ(textOf(listed, "drawer"), "بازرگانی نمونه");
  // An edit that leaves them out keeps them; another receipt cannot take the id by an edit.
  ok("update_record", edit(receiptOf(json::Value(), 0, {cheque("1", 10, "1404/06/01")}), holder));
  EXPECT_EQ(textOf(ok("get_record", ref("receipt", holder)).find("checks")->asArray().at(0), "sayad_id"), id);
  Answer grab = server().call("update_record", edit(receiptOf(json::Value(), 0, {sayadCheque("5", 10, id)}), made[1]));
  EXPECT_EQ(grab.message(), taken);
  // Two cheques of one receipt may swap their ids.
  const std::string a = "1111111111111111", b = "2222222222222222";
  const double pair = idOf(ok("create_receipt", receiptOf(json::Value(), 0, {sayadCheque("p", 1, a), sayadCheque("q", 2, b)})));
  const json::Value swapped =
      ok("update_record", edit(receiptOf(json::Value(), 0, {sayadCheque("p", 1, b), sayadCheque("q", 2, a)}), pair));
  EXPECT_EQ(textOf(swapped.find("checks")->asArray().at(0), "sayad_id"), b);
  EXPECT_EQ(textOf(swapped.find("checks")->asArray().at(1), "sayad_id"), a);

  // A deleted cheque's id is free; its receipt comes back only while no other cheque holds it,
  // and then with its id and drawer.
  ok("delete_record", ref("receipt", holder));
  const double taker = idOf(ok("create_receipt", receiptOf(json::Value(), 0, {sayadCheque("8", 10, id)})));
  Answer back = server().call("restore_record", ref("receipt", holder));
  EXPECT_EQ(back.message(), taken);
  ok("delete_record", ref("receipt", taker));
  const json::Value restored = ok("restore_record", ref("receipt", holder));
  EXPECT_EQ(textOf(restored.find("checks")->asArray().at(0), "sayad_id"), id);
  EXPECT_EQ(textOf(restored.find("checks")->asArray().at(0), "drawer"), "بازرگانی نمونه");
  const json::Value history = ok("get_history", ref("receipt", holder));
  EXPECT_EQ(textOf(history.asArray().at(0).find("after")->find("checks")->asArray().at(0), "sayad_id"), id);
}

INSTANTIATE_TEST_SUITE_P(, MoneyIn, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
