// Each action over real HTTPS, as the page uses it.
#include <gtest/gtest.h>

#include <regex>

#include "json/writer.h"
#include "json/written_form.h"
#include "payloads.h"
#include "server_process.h"

using namespace tarnel;
using namespace tarnel::server::testing;

namespace {

double idOf(const json::Value& rec) { return rec.find("id")->asNumber(); }
const json::Value& at(const json::Value& v, const char* key) {
  const json::Value* f = v.find(key);
  if (!f) throw std::runtime_error(std::string("no key ") + key);
  return *f;
}
std::string text(const json::Value& v, const char* key) { return at(v, key).asString(); }
double num(const json::Value& v, const char* key) { return at(v, key).asNumber(); }

// Every case runs once per back end: the replies must not tell which engine holds the books.
class Api : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_AVAILABLE(GetParam());
    server_ = std::make_unique<ServerProcess>(GetParam());
  }
  ServerProcess& server() { return *server_; }
  std::unique_ptr<ServerProcess> server_;

  std::string lastBody;
  json::Value ok(const std::string& action, const json::Value& data) {
    Answer a = server().call(action, data);
    lastBody = a.body;
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_TRUE(a.success()) << a.body;
    return a.data();
  }
};

TEST_P(Api, PurchaseInvoiceRoundTrip) {
  json::Value created = ok("create_invoice", purchaseInvoice("12"));
  // Numbers come back as JSON numbers, the id as a plain integer, timestamps as texts.
  EXPECT_NE(lastBody.find("\"id\":" + std::to_string(static_cast<long long>(idOf(created))) + ","),
            std::string::npos);
  EXPECT_EQ(text(created, "invoice_no"), "12");
  EXPECT_EQ(num(created, "total_amount"), 1500);
  EXPECT_EQ(num(created, "total_qty"), 1.5);
  EXPECT_FALSE(text(created, "created_at").empty());
  const json::Value& l = at(created, "lines").asArray().at(0);
  EXPECT_EQ(num(l, "quantity"), 1.5);
  EXPECT_EQ(num(l, "line_total"), 1500);
  EXPECT_EQ(num(l, "invoice_id"), idOf(created));
  ok("create_invoice", purchaseInvoice("13"));

  json::Value list = ok("list_invoices", json::Value::object());
  ASSERT_EQ(list.asArray().size(), 2u);
  EXPECT_EQ(text(list.asArray()[0], "invoice_no"), "13");  // newest first
  EXPECT_EQ(text(list.asArray()[1], "invoice_no"), "12");

  // Open and save unchanged: nothing moves.
  json::Value got = ok("get_record", ref("invoice", idOf(created)));
  EXPECT_EQ(json::write(got), json::write(created));
  json::Value edit = with(purchaseInvoice("12"), "id", idOf(created));
  edit.set("entity", "invoice");
  json::Value same = ok("update_record", edit);
  EXPECT_EQ(num(same, "total_amount"), 1500);
  EXPECT_EQ(num(at(same, "lines").asArray()[0], "quantity"), 1.5);

  // An edit replaces the fields and the lines, keeps created_at and sets updated_at.
  edit.set("order_no", "O-9");
  json::Value lines = json::Value::array();
  lines.push(line("X", 2, 100, 200));
  lines.push(line("Y", 3, 100, 300));
  edit.set("lines", lines);
  edit.set("total_amount", 500.0);
  edit.set("total_qty", 5.0);
  ok("update_record", edit);
  got = ok("get_record", ref("invoice", idOf(created)));
  EXPECT_EQ(text(got, "order_no"), "O-9");
  EXPECT_EQ(num(got, "total_amount"), 500);
  ASSERT_EQ(at(got, "lines").asArray().size(), 2u);
  EXPECT_EQ(text(at(got, "lines").asArray()[1], "product_name"), "Y");
  EXPECT_EQ(text(got, "created_at"), text(created, "created_at"));
  EXPECT_FALSE(text(got, "updated_at").empty());

  Answer del = server().call("delete_record", ref("invoice", idOf(created)));
  EXPECT_TRUE(del.success());
  EXPECT_FALSE(del.message().empty());
  Answer gone = server().call("get_record", ref("invoice", idOf(created)));
  EXPECT_FALSE(gone.success());
  EXPECT_EQ(gone.message(), "رکوردی با این شناسه پیدا نشد.");
  EXPECT_EQ(ok("list_invoices", json::Value::object()).asArray().size(), 1u);
  EXPECT_EQ(server().query("SELECT count(*) FROM invoice_lines"), "1");
}

TEST_P(Api, SalesInvoiceKeepsItsNumberAndTakesTheEditKeys) {
  json::Value created = ok("create_sale", salePayload("5"));
  EXPECT_EQ(text(created, "invoice_no"), "5");
  EXPECT_EQ(text(created, "description"), "فروش نقدی | شماره: 5");
  EXPECT_EQ(num(created, "total_qty"), 3);  // from its lines: the page sends no total
  EXPECT_EQ(num(at(created, "lines").asArray()[0], "sale_id"), idOf(created));

  // The edit sends the purchase-invoice keys (order_no, total_qty) under "sale".
  json::Value edit = purchaseInvoice("5", "ویرایش");
  edit.set("entity", "sale");
  edit.set("id", idOf(created));
  edit.set("order_no", "S-1");
  ok("update_record", edit);
  json::Value got = ok("get_record", ref("sale", idOf(created)));
  EXPECT_EQ(text(got, "order_no"), "S-1");
  EXPECT_EQ(text(got, "description"), "ویرایش");
  EXPECT_EQ(num(got, "total_qty"), 1.5);

  // A sales id is not a purchase invoice.
  EXPECT_FALSE(server().call("get_record", ref("invoice", idOf(created))).success());
  EXPECT_TRUE(server().call("delete_record", ref("sale", idOf(created))).success());
  EXPECT_FALSE(server().call("get_record", ref("sale", idOf(created))).success());
}

TEST_P(Api, ReceiptsSplitTheTotalAndKeepTheirCheques) {
  json::Value sale = ok("create_sale", salePayload());
  json::Value cash = ok("create_receipt", cashReceipt(json::Value(idOf(sale))));
  EXPECT_EQ(num(cash, "share_zelmavi"), 500000);
  EXPECT_EQ(num(cash, "share_darmik"), 500001);
  EXPECT_EQ(num(cash, "sale_id"), idOf(sale));
  EXPECT_EQ(at(cash, "is_non_cash"), json::Value(false));

  json::Value chq = ok("create_receipt", chequeReceipt(json::Value(idOf(ok("create_sale", salePayload("6"))))));
  const json::Array& checks = at(chq, "checks").asArray();
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(text(checks[1], "check_no"), "222");
  EXPECT_EQ(text(checks[1], "check_date"), "1404/12/29");
  EXPECT_EQ(num(checks[0], "receipt_id"), idOf(chq));

  json::Value list = ok("list_receipts", json::Value::object());
  ASSERT_EQ(list.asArray().size(), 2u);
  EXPECT_EQ(idOf(list.asArray()[0]), idOf(chq));
  EXPECT_EQ(at(list.asArray()[0], "checks").asArray().size(), 2u);

  // An edited receipt whose record had no sales invoice sends sale_id null.
  json::Value edit = chequeReceipt(json::Value());
  edit.set("entity", "receipt");
  edit.set("id", idOf(chq));
  edit.set("total_amount", 7.0);
  edit.set("non_cash_amount", 7.0);
  json::Value one = json::Value::array();
  one.push(cheque("333", 7, "1404/05/05"));
  edit.set("checks", one);
  ok("update_record", edit);
  json::Value got = ok("get_record", ref("receipt", idOf(chq)));
  EXPECT_TRUE(at(got, "sale_id").isNull());
  EXPECT_EQ(num(got, "share_zelmavi"), 3);
  EXPECT_EQ(num(got, "share_darmik"), 4);
  ASSERT_EQ(at(got, "checks").asArray().size(), 1u);
  EXPECT_EQ(text(at(got, "checks").asArray()[0], "check_no"), "333");

  EXPECT_TRUE(server().call("delete_record", ref("receipt", idOf(chq))).success());
  EXPECT_FALSE(server().call("get_record", ref("receipt", idOf(chq))).success());
  EXPECT_EQ(ok("list_receipts", json::Value::object()).asArray().size(), 1u);
  // The cheques went with their receipt.
  EXPECT_EQ(server().query("SELECT count(*) FROM receipt_checks"), "0");
}

TEST_P(Api, ReportHoldsTheThreeLists) {
  ok("create_invoice", purchaseInvoice());
  json::Value sale = ok("create_sale", salePayload());
  ok("create_receipt", cashReceipt(json::Value(idOf(sale))));
  ok("create_purchase", without(without(purchaseInvoice(), "invoice_no"), "order_no"));
  json::Value report = ok("get_report", json::Value::object());
  EXPECT_EQ(at(report, "invoices").asArray().size(), 1u);
  EXPECT_EQ(at(report, "receipts").asArray().size(), 1u);
  ASSERT_EQ(at(report, "sales").asArray().size(), 1u);
  EXPECT_EQ(idOf(at(report, "sales").asArray()[0]), idOf(sale));
}

// An edited record's lines and cheques are stored anew, after those of newer records, and a
// cash receipt has no cheques: every list still gives each record exactly its own, oldest
// first, as the record reads alone.
TEST_P(Api, ListsGiveEachRecordItsOwnLinesAndChequesWhereverTheyAreStored) {
  auto twoLines = [](const std::string& no, const std::string& first, const std::string& second) {
    json::Value p = purchaseInvoice(no);
    json::Value lines = json::Value::array();
    lines.push(line(first, 1, 100, 100));
    lines.push(line(second, 2, 100, 200));
    p.set("lines", lines);
    p.set("total_amount", 300.0);
    p.set("total_qty", 3.0);
    return p;
  };
  const double oldest = idOf(ok("create_invoice", twoLines("1", "A1", "A2")));
  ok("create_invoice", purchaseInvoice("2"));
  ok("create_invoice", twoLines("3", "C1", "C2"));
  json::Value edit = with(twoLines("1", "A3", "A4"), "id", oldest);
  edit.set("entity", "invoice");
  ok("update_record", edit);

  // Each receipt takes the whole of a sales invoice of its own.
  const json::Value sale = ok("create_sale", salePayload());
  const double paid = idOf(ok("create_receipt", chequeReceipt(json::Value(idOf(sale)))));
  ok("create_receipt", cashReceipt(json::Value(idOf(ok("create_sale", salePayload("6"))))));
  ok("create_receipt", chequeReceipt(json::Value(idOf(ok("create_sale", salePayload("7"))))));
  // Cheque 111 kept with its id, 222 replaced by a new one.
  json::Value changed = with(chequeReceipt(json::Value(idOf(sale))), "id", paid);
  changed.set("entity", "receipt");
  json::Value checks = json::Value::array();
  checks.push(cheque("111", 600000, "1404/03/01"));
  checks.push(cheque("333", 400001, "1404/04/01"));
  changed.set("checks", checks);
  ok("update_record", changed);

  auto eachAsAlone = [&](const json::Value& list, const char* entity) {
    double newer = 1e18;
    for (const json::Value& rec : list.asArray()) {
      EXPECT_LT(idOf(rec), newer);  // newest first
      newer = idOf(rec);
      EXPECT_EQ(json::write(rec), json::write(ok("get_record", ref(entity, idOf(rec)))));
    }
    return list.asArray().size();
  };
  const json::Value invoices = ok("list_invoices", json::Value::object());
  EXPECT_EQ(eachAsAlone(invoices, "invoice"), 3u);
  const json::Array& edited = at(invoices.asArray().at(2), "lines").asArray();
  ASSERT_EQ(edited.size(), 2u);
  EXPECT_EQ(text(edited[0], "product_name"), "A3");
  EXPECT_EQ(text(edited[1], "product_name"), "A4");
  const json::Value receipts = ok("list_receipts", json::Value::object());
  EXPECT_EQ(eachAsAlone(receipts, "receipt"), 3u);
  const json::Array& kept = at(receipts.asArray().at(2), "checks").asArray();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(text(kept[0], "check_no"), "111");
  EXPECT_EQ(text(kept[1], "check_no"), "333");
  EXPECT_TRUE(at(receipts.asArray().at(1), "checks").asArray().empty());

  const json::Value report = ok("get_report", json::Value::object());
  EXPECT_EQ(json::write(at(report, "invoices")), json::write(invoices));
  EXPECT_EQ(json::write(at(report, "receipts")), json::write(receipts));
  EXPECT_EQ(eachAsAlone(at(report, "sales"), "sale"), 3u);
}

TEST_P(Api, TextIsStoredAndReturnedLiterally) {
  const std::vector<std::string> nasty = {
      "'; DROP TABLE invoices; --", "\" OR 1=1 --", "<script>alert(1)</script>",
      "<b>&amp;</b> %_ \\ ? ?1 :a @a $a $1 E'\\x00' \\000", "سلام «دنیا» ۱۲۳", "😀 \u200fراست به چپ\u200e"};
  for (const std::string& s : nasty) {
    SCOPED_TRACE(s);
    json::Value inv = purchaseInvoice(s, s);
    inv.set("order_no", s);
    json::Value l = line(s, 1, 10, 10);
    l.set("description", s);
    json::Value lines = json::Value::array();
    lines.push(l);
    inv.set("lines", lines);
    inv.set("total_amount", 10.0);
    inv.set("total_qty", 1.0);
    json::Value got = ok("get_record", ref("invoice", idOf(ok("create_invoice", inv))));
    EXPECT_EQ(text(got, "invoice_no"), s);
    EXPECT_EQ(text(got, "order_no"), s);
    EXPECT_EQ(text(got, "description"), s);
    EXPECT_EQ(text(at(got, "lines").asArray()[0], "product_name"), s);
    EXPECT_EQ(text(at(got, "lines").asArray()[0], "description"), s);

    json::Value sale = salePayload(s);
    sale.set("description", s);
    const double saleId = idOf(ok("create_sale", sale));
    got = ok("get_record", ref("sale", saleId));
    EXPECT_EQ(text(got, "invoice_no"), s);
    EXPECT_EQ(text(got, "description"), s);

    json::Value rec = chequeReceipt(json::Value(saleId));
    rec.set("description", s);
    rec.set("invoice_no", s);
    json::Value checks = json::Value::array();
    checks.push(cheque(s, 1000001, "1404/01/01"));
    rec.set("checks", checks);
    got = ok("get_record", ref("receipt", idOf(ok("create_receipt", rec))));
    EXPECT_EQ(text(got, "description"), s);
    EXPECT_EQ(text(got, "invoice_no"), s);
    EXPECT_EQ(text(at(got, "checks").asArray()[0], "check_no"), s);
  }
  // Every table is still there and whole.
  EXPECT_EQ(ok("list_invoices", json::Value::object()).asArray().size(), nasty.size());
  // Markup leaves the server escaped, never as live characters.
  Answer a = server().call("list_invoices", json::Value::object());
  EXPECT_EQ(a.body.find("<script>"), std::string::npos);
  EXPECT_NE(a.body.find("\\u003cscript\\u003e"), std::string::npos);
  // The lists and the report leave the server in the host's written form (keys in byte order,
  // its escapes and numbers), which the host hands the page as it stands, whatever the texts hold.
  for (const char* action : {"list_invoices", "list_receipts", "get_report", "list_cheques", "list_sale_balances"}) {
    SCOPED_TRACE(action);
    const Answer list = server().call(action, json::Value::object());
    const auto members = json::writtenMembers(list.body);
    ASSERT_TRUE(members) << list.body;
    const auto data = std::find_if(members->begin(), members->end(), [](const json::WrittenMember& m) { return m.key == "data"; });
    ASSERT_NE(data, members->end());
    EXPECT_GT(data->value.size(), 2u);
  }
}

struct Case {
  const char* name;
  std::string action;
  json::Value data;
  std::string message;
};

TEST_P(Api, RefusesWhatThePageCannotMeanAndLeavesRecordsAlone) {
  json::Value inv = ok("create_invoice", purchaseInvoice("orig"));
  const double id = idOf(inv);
  auto update = [&](json::Value p) {
    p.set("entity", "invoice");
    p.set("id", id);
    return p;
  };
  json::Value badLine = purchaseInvoice();
  badLine.find("lines")->asArray()[0].set("unit_price", -5.0);
  json::Value textQty = purchaseInvoice();
  textQty.find("lines")->asArray()[0].set("quantity", "2");
  json::Value hugeQty = salePayload();
  hugeQty.find("lines")->asArray()[0].set("quantity", 1e300);
  json::Value badCheque = chequeReceipt(json::Value(1.0));
  badCheque.find("checks")->asArray()[1].set("check_date", "1404/13/01");
  json::Value nulLine = purchaseInvoice();
  nulLine.find("lines")->asArray()[0].set("product_name", std::string("\0", 1));
  json::Value nulCheque = chequeReceipt(json::Value(1.0));
  nulCheque.find("checks")->asArray()[0].set("check_no", std::string("12\0", 3));
  json::Value nullAmount = chequeReceipt(json::Value(1.0));
  nullAmount.find("checks")->asArray()[1].set("amount", json::Value());
  json::Value numberBank = chequeReceipt(json::Value(1.0));
  numberBank.find("checks")->asArray()[0].set("bank", 7.0);
  json::Value noLineTotal = purchaseInvoice();
  noLineTotal.find("lines")->asArray()[0] = without(noLineTotal.find("lines")->asArray()[0], "line_total");
  json::Value lineNotObject = purchaseInvoice();
  lineNotObject.find("lines")->asArray()[0] = json::Value("A");

  const std::vector<Case> cases = {
      {"unknown action", "drop_everything", json::Value::object(),
       "عملیات درخواست‌شده شناخته‌شده نیست."},
      {"unknown entity", "get_record", ref("purchase", id),
       "نوع رکورد «entity» نامعتبر است؛ یکی از invoice، sale، receipt، party، product یا payment لازم است."},
      {"missing entity", "delete_record", without(ref("invoice", id), "entity"),
       "فیلد «entity» الزامی است."},
      {"missing key", "update_record", update(without(purchaseInvoice(), "date")),
       "فیلد «date» الزامی است."},
      {"text where a number goes", "update_record", update(with(purchaseInvoice(), "total_amount", "1500")),
       "فیلد «total_amount» باید عدد باشد."},
      {"number where text goes", "update_record", update(with(purchaseInvoice(), "invoice_no", 12.0)),
       "فیلد «invoice_no» باید متن باشد."},
      {"negative amount", "update_record", update(with(purchaseInvoice(), "total_amount", -1.0)),
       "مبلغ «total_amount» باید عدد صحیح و نامنفی (ریال) باشد."},
      {"fractional amount", "update_record", update(with(purchaseInvoice(), "total_amount", 1500.5)),
       "مبلغ «total_amount» باید عدد صحیح و نامنفی (ریال) باشد."},
      {"negative line price", "update_record", update(badLine),
       "مبلغ «lines[1].unit_price» باید عدد صحیح و نامنفی (ریال) باشد."},
      {"quantity as text", "update_record", update(textQty), "فیلد «lines[1].quantity» باید عدد باشد."},
      // Lines this large would sum to infinity in the stored quantity total.
      {"quantity beyond any trade", "create_sale", hugeQty, "مقدار «lines[1].quantity» بیش از حد بزرگ است."},
      {"quantity total beyond any trade", "update_record", update(with(purchaseInvoice(), "total_qty", 1e13)),
       "مقدار «total_qty» بیش از حد بزرگ است."},
      {"no lines", "update_record", update(with(purchaseInvoice(), "lines", json::Value::array())),
       "فاکتور باید دست‌کم یک ردیف کالا داشته باشد."},
      {"Gregorian date", "update_record", update(with(purchaseInvoice(), "date", "2025-03-21")),
       "تاریخ «date» معتبر نیست؛ تاریخ شمسی به شکل 1404/01/05 لازم است."},
      {"day 30 of Esfand in a common year", "update_record",
       update(with(purchaseInvoice(), "date", "1404/12/30")),
       "تاریخ «date» معتبر نیست؛ تاریخ شمسی به شکل 1404/01/05 لازم است."},
      {"Persian digits", "update_record", update(with(purchaseInvoice(), "date", "۱۴۰۴/۰۱/۰۵")),
       "تاریخ «date» معتبر نیست؛ تاریخ شمسی به شکل 1404/01/05 لازم است."},
      {"unpadded month", "create_invoice", with(purchaseInvoice(), "date", "1404/1/05"),
       "تاریخ «date» معتبر نیست؛ تاریخ شمسی به شکل 1404/01/05 لازم است."},
      {"cheque date", "create_receipt", badCheque,
       "تاریخ «checks[2].check_date» معتبر نیست؛ تاریخ شمسی به شکل 1404/01/05 لازم است."},
      {"flag as number", "create_receipt", with(cashReceipt(json::Value(1.0)), "is_non_cash", 0.0),
       "فیلد «is_non_cash» باید true یا false باشد."},
      {"fractional sale id", "create_receipt", cashReceipt(json::Value(1.5)),
       "شناسهٔ فاکتور فروش «sale_id» باید عدد صحیح باشد."},
      {"record that does not exist", "update_record",
       with(update(purchaseInvoice()), "id", 999999.0), "رکوردی با این شناسه پیدا نشد."},
      {"delete of a missing record", "delete_record", ref("receipt", 42), "رکوردی با این شناسه پیدا نشد."},
      {"fractional id", "get_record", ref("invoice", 1.5), "شناسهٔ رکورد «id» باید عدد صحیح باشد."},
      // U+0000 fits no PostgreSQL text, so no engine takes it.
      {"NUL in a text", "update_record", update(with(purchaseInvoice(), "description", std::string("a\0b", 3))),
       "فیلد «description» نویسهٔ نامعتبر (U+0000) دارد."},
      {"NUL in a line", "create_invoice", nulLine, "فیلد «lines[1].product_name» نویسهٔ نامعتبر (U+0000) دارد."},
      {"NUL in a cheque", "create_receipt", nulCheque, "فیلد «checks[1].check_no» نویسهٔ نامعتبر (U+0000) دارد."},
      // Each column read by its own check, as the column tables say.
      {"a cheque's amount null", "create_receipt", nullAmount, "فیلد «checks[2].amount» باید عدد باشد."},
      {"a bank as a number", "create_receipt", numberBank, "فیلد «checks[1].bank» باید متن باشد."},
      {"a line without its total", "create_invoice", noLineTotal, "فیلد «lines[1].line_total» الزامی است."},
      {"a line that is not an object", "create_invoice", lineNotObject, "فیلد «lines[1]» باید شیء باشد."},
      {"order number null in a full update", "update_record", update(with(purchaseInvoice(), "order_no", json::Value())),
       "فیلد «order_no» باید متن باشد."},
      {"sales invoice id as text", "create_receipt", cashReceipt(json::Value("1")), "فیلد «sale_id» باید عدد باشد."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = server().call(c.action, c.data);
    EXPECT_EQ(a.status, 200);
    EXPECT_FALSE(a.success());
    EXPECT_EQ(a.message(), c.message);
    // A record that is not there says so in a flag too; every other refusal carries no data.
    if (c.message == "رکوردی با این شناسه پیدا نشد.") EXPECT_EQ(json::write(a.data()), R"({"not_found":true})");
    else EXPECT_EQ(a.data().type(), json::Value::Type::Null);
  }
  EXPECT_EQ(json::write(ok("get_record", ref("invoice", id))), json::write(inv));
  EXPECT_EQ(ok("list_receipts", json::Value::object()).asArray().size(), 0u);
}

TEST_P(Api, MalformedEnvelopesAre400AndOversizedBodies413) {
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"{\"action\":", "درخواست نامعتبر است: متن آن JSON درست نیست."},
      {"{\"action\":\"list_invoices\"} x", "درخواست نامعتبر است: متن آن JSON درست نیست."},
      {"[]", "درخواست نامعتبر است: بدنهٔ درخواست باید یک شیء JSON باشد."},
      {"{\"data\":{}}", "درخواست نامعتبر است: کلید «action» باید متن باشد."},
      {"{\"action\":7}", "درخواست نامعتبر است: کلید «action» باید متن باشد."},
      {"{\"action\":\"list_invoices\",\"data\":[]}", "درخواست نامعتبر است: کلید «data» باید شیء باشد."},
  };
  for (const auto& [body, message] : bad) {
    SCOPED_TRACE(body);
    Answer a = server().post(body);
    EXPECT_EQ(a.status, 400);
    EXPECT_FALSE(a.success());
    EXPECT_EQ(a.message(), message);
  }
  // Just over 2 MB of valid JSON is refused; just under is read.
  const std::string head = "{\"action\":\"list_invoices\",\"token\":\"" + server().token() + "\",\"data\":{}}";
  std::string pad(2u * 1024 * 1024, ' ');
  Answer big = server().post(head + pad);
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.message(), "حجم درخواست بیش از ۲ مگابایت است.");
  Answer fits = server().post(head + pad.substr(head.size()));
  EXPECT_EQ(fits.status, 200);
  EXPECT_TRUE(fits.success());
}

TEST_P(Api, LogsOneLinePerRequestWithoutPayloads) {
  ok("create_invoice", purchaseInvoice("MARKER-NO", "MARKER-DESC"));
  server().post("{broken");
  server().stop();
  std::string log = server().log();
  // Who, what, as whom, how it ended and how long it took.
  const std::regex created(R"(Z 127\.0\.0\.1 create_invoice ok 200 [0-9.]+ms user="tester"\n)");
  EXPECT_TRUE(std::regex_search(log, created)) << log;
  EXPECT_NE(log.find(" 127.0.0.1 login ok 200 "), std::string::npos) << log;
  EXPECT_NE(log.find(" 127.0.0.1 - bad-request 400 "), std::string::npos) << log;
  EXPECT_NE(log.find(" user=-\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("MARKER"), std::string::npos) << log;
}

TEST_P(Api, ServesTheDefaultManifest) {
  auto cli = server().client();
  auto res = cli->Get("/accounting/lastet.json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"changelog":"","download_url":"","mandatory":false,"version":"1.0.0"})");
}

// The sign-in answer lists what this server offers beyond the specified actions, for the page
// to show exactly those, beside the token and the user's name.
TEST_P(Api, SignInListsWhatTheServerOffers) {
  server().token();  // the test user exists
  Answer a = server().call("login", credentials(ServerProcess::kUser, ServerProcess::kPassword));
  ASSERT_TRUE(a.success()) << a.body;
  EXPECT_EQ(json::write(at(a.data(), "features")), R"(["versions","history","cheques","balances","backups","periods","parties","products","vat","windows","payments"])");
  EXPECT_EQ(text(a.data(), "username"), ServerProcess::kUser);
  EXPECT_EQ(text(a.data(), "token").size(), 64u);
  // A failed sign-in tells nothing of it.
  Answer refused = server().call("login", credentials(ServerProcess::kUser, "wrong"));
  EXPECT_FALSE(refused.success());
  EXPECT_EQ(refused.body.find("features"), std::string::npos) << refused.body;
}

INSTANTIATE_TEST_SUITE_P(, Api, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
