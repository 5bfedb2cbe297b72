// Books that add up: every write that would store a record contradicting itself, a text past
// its bounds or a direction control where it reorders, a sum past what a desk reads exactly, or
// a request id reused for another save is refused with its message; what is sound goes in.
#include <gtest/gtest.h>

#include "json/writer.h"
#include "payloads.h"
#include "server_process.h"

using namespace tarnel;
using namespace tarnel::server::testing;

namespace {

// Sends sound and contradictory records to a server process and expects the first stored and the
// second refused with the exact message, then breaks the books behind the server's back and
// expects its check command to find the damage. The payload builders take the totals from the
// caller instead of working them out, so a case can state amounts that disagree. Direct SQL serves
// both to count what was written and to plant rows that the save rules would refuse. The fixture
// gives each test its own server, and the check runs as a separate command on that server's books.
double idOf(const json::Value& rec) { return rec.find("id")->asNumber(); }
double num(const json::Value& v, const char* key) { return v.find(key)->asNumber(); }

// The total, the cash and the non-cash flag go in as given, even where they contradict the
// cheques. A negative nonCash_ means "use the cheques' sum", so a case can still send 0 or a wrong
// sum on purpose: 1000 beside a single cheque of 5, for one.
json::Value receiptOf(json::Value sale, double total, double cash, bool nonCash, std::vector<json::Value> cheques,
                      double nonCash_ = -1) {
  json::Value p = cashReceipt(std::move(sale), total);
  json::Value list = json::Value::array();
  double sum = 0;
  for (json::Value& c : cheques) {
    // The amount has to be read before the next line moves the cheque away. Every cheque passed in
    // must therefore have an amount.
    sum += num(c, "amount");
    list.push(std::move(c));
  }
  p.set("cash_amount", cash);
  p.set("is_non_cash", nonCash);
  p.set("checks", list);
  p.set("non_cash_amount", nonCash_ < 0 ? sum : nonCash_);
  return p;
}

// The quantity is summed from the lines, while total_amount is what the caller says, so a case can
// make it differ from the lines' sum.
json::Value invoiceWith(std::vector<json::Value> lines, double total) {
  json::Value p = purchaseInvoice("C");
  json::Value list = json::Value::array();
  double qty = 0;
  for (json::Value& l : lines) {
    // Read before the line is moved into the list, as after that the line's value is no longer
    // there to read.
    qty += num(l, "quantity");
    list.push(std::move(l));
  }
  p.set("lines", list);
  p.set("total_amount", total);
  p.set("total_qty", qty);
  return p;
}

// Unicode's right-to-left override, the mark that ends an override, and the right-to-left isolate.
// They are invisible, but they can make a number read in another order than it is stored.
const std::string kRlo = "\u202e", kPdf = "\u202c", kIsolate = "\u2067";

json::Value partyNamed(const std::string& name) {
  return with(with(json::Value::object(), "name", name), "kind", "customer");
}

// `p` with `key` set on its first line.
json::Value withLine(json::Value p, const char* key, double value) {
  // Works on the function's own copy, so the caller's payload stays sound. The payload must
  // already have a line.
  p.find("lines")->asArray()[0].set(key, value);
  return p;
}

class Consistency : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // Comes first so that a backend this machine does not have is skipped before a server is
    // started for it.
    SKIP_UNLESS_AVAILABLE(GetParam());
    server_ = std::make_unique<ServerProcess>(GetParam());
  }
  ServerProcess& server() { return *server_; }
  // Records a refusal as a failure and returns the data all the same, so setup steps can be nested
  // inside other expressions.
  json::Value ok(const std::string& action, const json::Value& data) {
    Answer a = server().call(action, data);
    EXPECT_TRUE(a.success()) << action << ": " << a.body;
    return a.data();
  }
  // Adds what update_record needs to find the record, and no version; the edits made with it are
  // sent without one.
  json::Value editOf(json::Value p, const std::string& entity, double id) {
    return with(with(std::move(p), "entity", entity), "id", id);
  }
  // Runs the server's command on the same books the test server is using. It returns the exit
  // code, 0 for sound books and 1 when something was found, and puts the findings in errors.
  int check(std::string* errors) {
    std::vector<std::string> args = server().booksArgs();
    args.push_back("--check");
    return runServerCommand(args, "", errors);
  }
  std::unique_ptr<ServerProcess> server_;
};

struct Case {
  const char* name;
  std::string action;
  json::Value data;
  const char* message;  // null: accepted
};

// One table feeds all kinds of record, and the accepted cases stay in the same books, so a new
// accepted case must also fit with what the earlier ones stored.
TEST_P(Consistency, EachRecordAddsUpOrIsRefusedNamingTheRule) {
  // Receipts of no sales invoice: what one still owes is money_in_test.cpp's.
  const json::Value s;
  // One character past each limit, 200 for names and 4000 for notes. The text of exactly 4000 made
  // next must be accepted.
  const std::string longName(201, 'x'), longNote(4001, 'y');
  json::Value overlongDescription = purchaseInvoice("L", std::string(4000, 'z'));
  // Made without cheques and given its list by hand afterwards, because receiptOf reads the amount
  // of every cheque it is passed and this one has none.
  json::Value noAmount = receiptOf(s, 0, 0, true, {});
  json::Value oneCheque = json::Value::array();
  oneCheque.push(without(cheque("1", 0, "1404/03/01"), "amount"));
  noAmount.set("checks", oneCheque);
  // A quantity sent as 2 may stand for 1.5 to 2.5, so at price 1000 a line total of 1500 passes
  // and 9999 does not; a quantity sent as 0 may stand for up to 0.5, so 400 passes. Messages count
  // lines and cheques from 1. Cash of 1200 in a total of 1000 breaks two rules, and the expected
  // message fixes that the cash rule is reported first.
  const std::vector<Case> cases = {
      // Invoices: the total is the lines', a line's total its quantity times its price within
      // half a unit of the quantity sent.
      {"typed 1.5 sent as 2, total of 1.5", "create_invoice", invoiceWith({line("A", 2, 1000, 1500)}, 1500), nullptr},
      {"0.4 sent as 0, total 400", "create_invoice", invoiceWith({line("A", 0, 1000, 400)}, 400), nullptr},
      {"line total far from quantity × price", "create_invoice", invoiceWith({line("A", 2, 1000, 9999)}, 9999),
       "مبلغ ردیف ۱ («lines[1].line_total») ۹۹۹۹ ریال است، اما تعداد × قیمت آن چنین مبلغی نمی‌دهد؛ چیزی ذخیره نشد."},
      {"total not the lines' sum", "create_invoice",
       invoiceWith({line("A", 1, 1000, 1000), line("B", 1, 500, 500)}, 1000),
       "مبلغ کل فاکتور («total_amount») ۱۰۰۰ ریال است، اما جمع ردیف‌ها ۱۵۰۰ ریال است؛ چیزی ذخیره نشد."},
      {"a sales invoice's total", "create_sale", with(salePayload(), "total_amount", 1000000.0),
       "مبلغ کل فاکتور («total_amount») ۱۰۰۰۰۰۰ ریال است، اما جمع ردیف‌ها ۱۰۰۰۰۰۱ ریال است؛ چیزی ذخیره نشد."},
      {"an amount past 10^15", "create_invoice", invoiceWith({line("A", 1, 1e15 + 1, 1e15 + 1)}, 1e15 + 1),
       "مبلغ «total_amount» بیش از ۱٬۰۰۰٬۰۰۰٬۰۰۰٬۰۰۰٬۰۰۰ ریال است."},
      {"10^15 itself", "create_invoice", invoiceWith({line("A", 1, 1e15, 1e15)}, 1e15), nullptr},
      // Receipts: total = cash + cheques, non_cash_amount = the cheques' sum, cash within the total.
      {"cash receipt of the page", "create_receipt", cashReceipt(s), nullptr},
      {"cheque receipt of the page", "create_receipt", chequeReceipt(s), nullptr},
      {"cash and cheques together", "create_receipt",
       receiptOf(s, 1000, 400, true, {cheque("1", 600, "1404/03/01")}), nullptr},
      {"cheques of 5 under non-cash 1000", "create_receipt",
       receiptOf(s, 1000, 0, true, {cheque("1", 5, "1404/03/01")}, 1000),
       "مبلغ غیرنقد («non_cash_amount») ۱۰۰۰ ریال است، اما جمع چک‌ها ۵ ریال است؛ چیزی ذخیره نشد."},
      {"total 1000 with cash 400", "create_receipt", receiptOf(s, 1000, 400, false, {}),
       "مبلغ کل دریافتی («total_amount») ۱۰۰۰ ریال است، اما نقد و چک‌ها روی هم ۴۰۰ ریال است؛ چیزی ذخیره نشد."},
      {"cash above the total", "create_receipt", receiptOf(s, 1000, 1200, false, {}),
       "مبلغ نقد («cash_amount») ۱۲۰۰ ریال از مبلغ کل دریافتی ۱۰۰۰ ریال بیشتر است؛ چیزی ذخیره نشد."},
      {"a cash receipt with cheques", "create_receipt",
       receiptOf(s, 1000, 0, false, {cheque("1", 1000, "1404/03/01")}),
       "دریافتی نقدی («is_non_cash» نادرست) چک ندارد؛ چیزی ذخیره نشد."},
      // The specified page's non-cash receipt sends the invoice's total beside cheques that may differ.
      {"the page's cheques short of the invoice", "create_receipt",
       receiptOf(s, 1000001, 0, true, {cheque("1", 600000, "1404/03/01")}),
       "مبلغ کل دریافتی («total_amount») ۱۰۰۰۰۰۱ ریال است، اما نقد و چک‌ها روی هم ۶۰۰۰۰۰ ریال است؛ چیزی ذخیره نشد."},
      {"the page's non-cash receipt without a cheque", "create_receipt", receiptOf(s, 1000001, 0, true, {}),
       "مبلغ کل دریافتی («total_amount») ۱۰۰۰۰۰۱ ریال است، اما نقد و چک‌ها روی هم ۰ ریال است؛ چیزی ذخیره نشد."},
      {"a receipt of nothing", "create_receipt", receiptOf(s, 0, 0, false, {}),
       "مبلغ کل دریافتی («total_amount») صفر است؛ چیزی ذخیره نشد."},
      {"a new cheque without its amount", "create_receipt", noAmount, "فیلد «checks[1].amount» الزامی است."},
      // Texts by kind: names and numbers a line, without direction controls; notes a few thousand characters.
      {"a product name of 201 characters", "create_invoice", invoiceWith({line(longName, 1, 10, 10)}, 10),
       "فیلد «lines[1].product_name» بیش از ۲۰۰ نویسه است."},
      {"a description of 4001 characters", "create_invoice", purchaseInvoice("L", longNote),
       "فیلد «description» بیش از ۴۰۰۰ نویسه است."},
      {"a description of 4000 characters", "create_invoice", overlongDescription, nullptr},
      {"a cheque number reversed by RLO", "create_receipt",
       receiptOf(s, 10, 0, true, {cheque(kRlo + "12345" + kPdf, 10, "1404/03/01")}),
       "فیلد «checks[1].check_no» نویسهٔ کنترل جهت (U+202A تا U+202E یا U+2066 تا U+2069) دارد؛ شماره‌ها، شناسه‌ها و "
       "نام‌ها آن را نمی‌پذیرند."},
      {"an isolate in an invoice number", "create_invoice", purchaseInvoice("12" + kIsolate),
       "فیلد «invoice_no» نویسهٔ کنترل جهت (U+202A تا U+202E یا U+2066 تا U+2069) دارد؛ شماره‌ها، شناسه‌ها و نام‌ها آن "
       "را نمی‌پذیرند."},
      {"RLO in a request id", "create_invoice", with(purchaseInvoice(), "request_id", "a" + kRlo + "b"),
       "فیلد «request_id» نویسهٔ کنترل جهت (U+202A تا U+202E یا U+2066 تا U+2069) دارد؛ شماره‌ها، شناسه‌ها و نام‌ها آن "
       "را نمی‌پذیرند."},
      {"RLO in a description, drawn isolated by the page", "create_invoice", purchaseInvoice("D", kRlo + "abc"),
       nullptr},
      // The same rules for the fields of parties, products and VAT.
      {"a party's name of 201 characters", "create_party", partyNamed(longName),
       "فیلد «name» بیش از ۲۰۰ نویسه است."},
      {"RLO in a party's note", "create_party", with(partyNamed("طرف"), "note", kRlo + "یادداشت"), nullptr},
      {"RLO in a product's unit", "create_product", with(with(json::Value::object(), "name", "پیچ"), "unit", kRlo + "عدد"),
       "فیلد «unit» نویسهٔ کنترل جهت (U+202A تا U+202E یا U+2066 تا U+2069) دارد؛ شماره‌ها، شناسه‌ها و نام‌ها آن "
       "را نمی‌پذیرند."},
      {"a line's discount past 10^15", "create_invoice", withLine(purchaseInvoice(), "discount", 1e15 + 1),
       "مبلغ «lines[1].discount» بیش از ۱٬۰۰۰٬۰۰۰٬۰۰۰٬۰۰۰٬۰۰۰ ریال است."},
      {"a line's VAT below zero", "create_invoice", withLine(purchaseInvoice(), "vat_amount", -1.0),
       "مبلغ «lines[1].vat_amount» باید عدد صحیح و نامنفی (ریال) باشد."},
      {"a payable past 10^15", "create_invoice", with(purchaseInvoice(), "payable", 2e15),
       "مبلغ «payable» بیش از ۱٬۰۰۰٬۰۰۰٬۰۰۰٬۰۰۰٬۰۰۰ ریال است."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted anew for every case, since the accepted ones before it added entries of their own.
    const std::string count = server().query("SELECT count(*) FROM history");
    Answer a = server().call(c.action, c.data);
    // A refusal by rule is still an HTTP 200; the success flag in the body tells the two apart.
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.success(), c.message == nullptr) << a.body;
    if (c.message) {
      EXPECT_EQ(a.message(), c.message);
      // An unchanged history shows that the refusal came before the save, not after a part of it.
      EXPECT_EQ(server().query("SELECT count(*) FROM history"), count);  // nothing written
    }
  }
  // An update is held to the same rules.
  const double inv = idOf(ok("create_invoice", purchaseInvoice("U")));
  // The lines add up to 1500, so a total one rial short is enough to be refused.
  Answer edit = server().call("update_record", editOf(with(purchaseInvoice("U"), "total_amount", 1499.0), "invoice", inv));
  EXPECT_EQ(edit.message(), "مبلغ کل فاکتور («total_amount») ۱۴۹۹ ریال است، اما جمع ردیف‌ها ۱۵۰۰ ریال است؛ چیزی ذخیره نشد.");
  // A deleted record comes back only as a save would write it now.
  const std::string kept =
      R"({"id":4343,"sale_id":null,"invoice_no":"5","date":"1404/02/10","description":"","total_amount":300,)"
      R"("cash_amount":0,"non_cash_amount":300,"is_non_cash":true,"share_zelmavi":150,"share_darmik":150,)"
      R"("checks":[{"id":9101,"receipt_id":4343,"check_no":"77","amount":5,"check_date":"1404/06/01"}],)"
      R"("created_at":"2025-01-01T00:00:00Z","updated_at":"2025-01-01T00:00:00Z","version":1,"created_by":"","updated_by":""})";
  // Planted directly, since the server would not have saved it: non-cash 300, but a single cheque
  // of 5.
  ASSERT_TRUE(server().write("INSERT INTO history (entity, record_id, version, action, user_name, at, before_record)"
                             " VALUES ('receipt', 4343, 2, 'delete', 'tester', '2025-01-02T00:00:00Z', '" + kept + "')"));
  Answer back = server().call("restore_record", ref("receipt", 4343));
  EXPECT_EQ(back.message(), "مبلغ غیرنقد («non_cash_amount») ۳۰۰ ریال است، اما جمع چک‌ها ۵ ریال است؛ چیزی ذخیره نشد.");
  // The refused restore must not leave the receipt behind in part.
  EXPECT_FALSE(server().call("get_record", ref("receipt", 4343)).success());
  std::string errors;
  // After all the accepted and refused saves, the check must agree with the save rules that the
  // books are sound.
  EXPECT_EQ(check(&errors), 0) << errors;
}

// A cheque that left the firm's hands keeps its number, amount, date and bank: an edit of its
// receipt that leaves them out keeps them, one that changes them is refused.
TEST_P(Consistency, AChequeOutOfHandKeepsWhatTheBankHolds) {
  const double sale = idOf(ok("create_sale", salePayload()));
  // Sent as 600 + 400 = 1000. The first cheque is also the first due, which the lookup by position
  // below depends on.
  const json::Value rec = ok("create_receipt", receiptOf(json::Value(sale), 1000, 0, true,
                                                         {with(cheque("1", 600, "1404/03/01"), "bank", "ملت"),
                                                          cheque("2", 400, "1404/04/01")}));
  const double cleared = idOf(rec.find("checks")->asArray()[0]);
  // Cleared is reached by way of deposited, as there is no direct step from in hand.
  for (const char* status : {"deposited", "cleared"}) {
    // The list comes by due date, so index 0 is cheque 1, due 1404/03/01. The version is read on
    // each round because the step before raised it.
    const double version = num(ok("list_cheques", json::Value::object()).asArray()[0], "version");
    json::Value move = with(with(with(json::Value::object(), "id", cleared), "version", version), "status", status);
    ok("update_cheque", move);
  }
  const double id = idOf(rec);
  // Sends the total as the non-cash amount too, so the receipt's own figures agree. The cheques
  // are put in by hand because the first one may come without an amount, which receiptOf cannot
  // take.
  auto edit = [&](json::Value first, double total) {
    json::Value p = receiptOf(json::Value(sale), total, 0, true, {}, total);
    json::Value list = json::Value::array();
    list.push(std::move(first));
    list.push(cheque("2", 400, "1404/04/01"));
    p.set("checks", list);
    return server().call("update_record", editOf(p, "receipt", id));
  };
  const char* kRefused = "چک 1 «وصول شد» است؛ مبلغ، تاریخ و بانک آن دیگر تغییر نمی‌کند. چیزی ذخیره نشد.";
  // Each total fits the changed cheque, 250000 + 400 = 250400 or 600 + 400 = 1000, so the sums are
  // right and the refusal must come from the change of amount, date or bank.
  const std::vector<std::pair<json::Value, double>> changes = {
      {cheque("1", 250000, "1404/03/01"), 250400},
      {cheque("1", 600, "1404/03/02"), 1000},
      {with(cheque("1", 600, "1404/03/01"), "bank", "سپه"), 1000},
  };
  const std::string before = json::write(ok("get_record", ref("receipt", id)));
  for (const auto& [c, total] : changes) {
    Answer a = edit(c, total);
    EXPECT_EQ(a.message(), kRefused) << a.body;
  }
  // Compared as a whole, so the version is covered too: three refused edits must not have raised
  // it.
  EXPECT_EQ(json::write(ok("get_record", ref("receipt", id))), before);
  // Left out, they are kept; the rest of the receipt changes.
  Answer kept = edit(without(without(cheque("1", 0, ""), "amount"), "check_date"), 1000);
  // Cheque 1 comes without amount, date and bank. The total of 1000 holds because the kept 600 is
  // used in the sum: 600 + 400.
  ASSERT_TRUE(kept.success()) << kept.body;
  const json::Value& c = kept.data().find("checks")->asArray()[0];
  EXPECT_EQ(num(c, "amount"), 600);
  EXPECT_EQ(c.find("check_date")->asString(), "1404/03/01");
  EXPECT_EQ(c.find("bank")->asString(), "ملت");
  EXPECT_EQ(c.find("status")->asString(), "cleared");
  // The balance follows the cheque's own amount.
  const json::Value balances = ok("list_sale_balances", json::Value::object());
  // Cheque 2 is still in hand, so its 400 is not part of the cleared sum.
  EXPECT_EQ(num(balances.asArray()[0], "cleared"), 600);
}

// An endorsed cheque's payee stays named and visible; a status date is not before its receipt.
TEST_P(Consistency, AnEndorsedChequesPayeeStaysAndItsDateFollowsTheReceipt) {
  const json::Value rec = ok("create_receipt", receiptOf(json::Value(), 10, 0, true, {cheque("9", 10, "1404/03/01")}));
  const double id = idOf(rec.find("checks")->asArray()[0]);
  // These books hold a single cheque, so index 0 is the one meant. Its version is fetched for
  // every call, and no refusal here can be a conflict.
  auto change = [&](json::Value c) {
    const double version = num(ok("list_cheques", json::Value::object()).asArray()[0], "version");
    return server().call("update_cheque", with(with(std::move(c), "id", id), "version", version));
  };
  const json::Value endorse = with(json::Value::object(), "status", "endorsed");
  // An empty text, a non-joiner with a right-to-left mark, and a mix of plain, no-break and
  // zero-width spaces. None of them shows a name, so all three count as no payee; trimming
  // ordinary spaces alone would let the last two through.
  for (const std::string& payee : {std::string(""), std::string("\u200c\u200f"), std::string(" \u00a0\u200b ")}) {
    Answer a = change(with(endorse, "endorsed_to", payee));
    EXPECT_EQ(a.message(), "برای خرج چک نام گیرنده لازم است.") << a.body;
  }
  // An ASSERT, because what follows is about a cheque that is already endorsed.
  ASSERT_TRUE(change(with(endorse, "endorsed_to", "بازرگانی نمونه")).success());
  for (const std::string& payee : {std::string(""), std::string("\u200c")}) {
    // No status is sent this time: the payee may not be blanked later on by an edit of that field
    // alone.
    Answer a = change(with(json::Value::object(), "endorsed_to", payee));
    EXPECT_EQ(a.message(), "برای خرج چک نام گیرنده لازم است.") << a.body;
  }
  // The date rule holds as well when the date is changed without a move to another status.
  Answer early = change(with(json::Value::object(), "status_date", "1404/02/09"));
  EXPECT_EQ(early.message(),
            "تاریخ وضعیت چک («status_date») 1404/02/09 پیش از تاریخ دریافتی 1404/02/10 است؛ چیزی ذخیره نشد.");
  // A note may hold any text; the page draws it isolated.
  EXPECT_TRUE(change(with(json::Value::object(), "note", kRlo + "یادداشت")).success());
  // After the refusals and the accepted note, the first payee and the status must still be there.
  const json::Value now = ok("list_cheques", json::Value::object()).asArray()[0];
  EXPECT_EQ(now.find("endorsed_to")->asString(), "بازرگانی نمونه");
  EXPECT_EQ(now.find("status")->asString(), "endorsed");
}

// A request id answers only the save it was made for.
TEST_P(Consistency, ARequestIdIsBoundToItsActionAndPayload) {
  const json::Value invoice = with(purchaseInvoice("R"), "request_id", "save-1");
  const json::Value first = ok("create_invoice", invoice);
  // A desk that got no answer sends the same save again; it must get the first record back, not a
  // second invoice.
  EXPECT_EQ(json::write(ok("create_invoice", invoice)), json::write(first));
  const char* kReused = "شناسهٔ درخواست «request_id» پیش‌تر برای ذخیرهٔ دیگری به کار رفته است و آن ذخیره ثبت شده است؛ چیزی ذخیره نشد. پنجره را ببندید و رکورد ثبت‌شده را در فهرست ببینید.";
  // The second differs from the first save in its description alone, the other two in their action
  // as well, so both the action and the payload have to be bound to the id.
  const std::vector<std::pair<std::string, json::Value>> others = {
      {"create_receipt", with(cashReceipt(json::Value()), "request_id", "save-1")},
      {"create_invoice", with(with(purchaseInvoice("R"), "description", "corrected"), "request_id", "save-1")},
      {"create_sale", with(salePayload(), "request_id", "save-1")},
  };
  for (const auto& [action, data] : others) {
    SCOPED_TRACE(action);
    Answer a = server().call(action, data);
    EXPECT_FALSE(a.success());
    EXPECT_EQ(a.message(), kReused);
  }
  // One invoice after the first save, its repeat and three refused reuses shows that neither the
  // repeat nor the reuses booked anything.
  EXPECT_EQ(server().query("SELECT count(*) FROM invoices"), "1");
  EXPECT_EQ(server().query("SELECT count(*) FROM receipts"), "0");
  // The record went meanwhile: the retry says so and books nothing.
  ok("delete_record", ref("invoice", idOf(first)));
  // The id is still remembered after its record was deleted. Were it forgotten with the record, a
  // late retry would bring back an invoice that somebody removed.
  Answer retry = server().call("create_invoice", invoice);
  EXPECT_FALSE(retry.success());
  EXPECT_EQ(retry.message(), "این ذخیره پیش‌تر انجام شده بود، اما رکورد آن در این فاصله حذف شده است؛ چیزی دوباره ثبت نشد.");
  EXPECT_EQ(server().query("SELECT count(*) FROM invoices"), "0");
}

// No sum the server makes goes past 2^53 - 1: the write that would is refused, and every read
// still answers, also on books planted past it before the rule.
TEST_P(Consistency, ASumPastWhatADeskReadsIsRefusedAndReadsStillAnswer) {
  json::Value big = invoiceWith({line("A", 1, 1e15, 1e15)}, 1e15);
  for (int i = 0; i < 9; ++i) ok("create_invoice", big);  // 9 × 10^15 < 2^53
  // The amount itself is within the limit of 10^15 for one record; it is the sum that fails, as 9
  // × 10^15 + 10^15 = 10^16 is above 9007199254740991.
  Answer tenth = server().call("create_invoice", big);
  EXPECT_FALSE(tenth.success());
  EXPECT_EQ(tenth.status, 200);
  EXPECT_EQ(tenth.message(),
            "با این ثبت، جمع مبلغ‌های همهٔ رکوردهای این نوع از بیشترین مبلغی که سرور دقیق جمع می‌زند "
            "(۹۰۰۷۱۹۹۲۵۴۷۴۰۹۹۱ ریال) می‌گذرد؛ چیزی ذخیره نشد.");
  // Nine rows show that the tenth was not stored, whatever the answer said.
  EXPECT_EQ(server().query("SELECT count(*) FROM invoices"), "9");
  json::Value sale = invoiceWith({line("S", 1, 1e15, 1e15)}, 1e15);
  sale.set("description", "big");
  // Goes in although purchase invoices are nearly at the limit, since each kind of record has its
  // own sum.
  const double saleId = idOf(ok("create_sale", sale));
  // A sales invoice's receipts stay within what it owes (money_in_test.cpp); those of none are
  // held to the sum of every receipt.
  for (int i = 0; i < 9; ++i) ok("create_receipt", cashReceipt(json::Value(), 1e15));
  // The tenth receipt of 10^15 passes the limit by the same arithmetic as the tenth invoice.
  Answer past = server().call("create_receipt", cashReceipt(json::Value(), 1e15));
  EXPECT_EQ(past.message(),
            "با این ثبت، جمع مبلغ‌های همهٔ رکوردهای این نوع از بیشترین مبلغی که سرور دقیق جمع می‌زند "
            "(۹۰۰۷۱۹۹۲۵۴۷۴۰۹۹۱ ریال) می‌گذرد؛ چیزی ذخیره نشد.");

  // Books from before the rule: 1,025 receipts of 2^53 - 1 on one sales invoice.
  ASSERT_TRUE(server().write(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1025)"
      " INSERT INTO receipts (sale_id, invoice_no, date, description, total_amount, cash_amount, non_cash_amount,"
      " is_non_cash, share_zelmavi, share_darmik, created_at, updated_at)"
      " SELECT " + std::to_string(static_cast<long long>(saleId)) +
      ", '5', '1404/02/10', '', 9007199254740991, 9007199254740991, 0, false, 4503599627370495, 4503599627370496,"
      " '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z' FROM n"));
  // The planted receipts add up to 1025 × (2^53 - 1) = 9232379236109515775, above the
  // 9223372036854775807 that a signed 64-bit integer holds; 1024 of them would still fit. A read
  // that adds them up in such an integer would overflow, and these reads must answer all the same.
  for (const char* read : {"list_sale_balances", "list_receipts", "get_report", "list_invoices", "list_cheques"}) {
    SCOPED_TRACE(read);
    Answer a = server().call(read, json::Value::object());
    EXPECT_EQ(a.status, 200);
    // Only the start of the body is printed, as the list of over a thousand receipts would flood
    // the log.
    EXPECT_TRUE(a.success()) << a.body.substr(0, 300);
  }
  // Even one rial more is refused on an invoice so far overpaid, and as an ordinary answer, not a
  // server error.
  Answer more = server().call("create_receipt", cashReceipt(json::Value(saleId), 1));
  EXPECT_EQ(more.status, 200);
  EXPECT_FALSE(more.success());
  std::string errors;
  EXPECT_EQ(check(&errors), 1);
  // The finding must name the sales invoice whose receipts add up past the limit. The id is cast
  // to an integer so that it prints without decimals.
  EXPECT_NE(errors.find("sales invoice " + std::to_string(static_cast<long long>(saleId)) + ": its receipts add up to"),
            std::string::npos)
      << errors;
  // Such books still move to PostgreSQL, their totals added up whole on both sides.
  if (GetParam() == Backend::Sqlite && postgresAvailable()) {
    // The server is stopped first, so the copy reads the data directory while nothing else writes
    // to it.
    server().stop();
    PgDatabase target;
    std::string said;
    EXPECT_EQ(runServerCommand({"--data", server().dataDir(), "--copy-to", target.conninfo()}, "", &said), 0) << said;
    // The 1025 planted receipts make 9232379236109515775 and the nine saved ones 9000000000000000,
    // together 9241379236109515775. A sum taken in floating point would not keep the last digits.
    EXPECT_NE(said.find("total_amount 9241379236109515775"), std::string::npos) << said;
  }
}

// --check lists every record that breaks a rule, written before the rule by a careless hand.
TEST_P(Consistency, CheckListsEachPlantedFaultAndPassesSoundBooks) {
  const double sale = idOf(ok("create_sale", salePayload()));
  const json::Value cheques = ok("create_receipt", chequeReceipt(json::Value(sale)));
  // Three separate receipts of no sales invoice, so that each planted contradiction in the cash
  // amounts has a receipt to itself.
  const double cash = idOf(ok("create_receipt", cashReceipt(json::Value()))),
               above = idOf(ok("create_receipt", cashReceipt(json::Value(), 7))),
               zero = idOf(ok("create_receipt", cashReceipt(json::Value(), 3)));
  const double inv = idOf(ok("create_invoice", purchaseInvoice("ok")));
  const double chq = idOf(cheques), first = idOf(cheques.find("checks")->asArray()[0]),
               second = idOf(cheques.find("checks")->asArray()[1]);
  std::string errors;
  // The books must pass before anything is planted; otherwise a later finding would not prove that
  // the planted row caused it.
  ASSERT_EQ(check(&errors), 0) << errors;

  // std::to_string of a double would print 7 as "7.000000", which matches neither the SQL wanted
  // here nor the text of a finding.
  auto n = [](double d) { return std::to_string(static_cast<long long>(d)); };
  // A direct write that breaks a rule, and the piece of text the check must print because of it.
  struct Plant {
    std::string sql;
    std::string finding;
  };
  // All writes are made before a single check, and several hit the same record: the purchase
  // invoice gets a wrong line, a total out of range and an overlong description. The check must
  // therefore go on after its first finding on a record. A new plant must not overwrite a column
  // that an earlier one relies on.
  const std::vector<Plant> plants = {
      {"UPDATE receipts SET non_cash_amount = 1000 WHERE id = " + n(chq),
       "receipt " + n(chq) + ": non-cash amount 1000, but its cheques add up to 1000001"},
      {"UPDATE receipts SET total_amount = 5 WHERE id = " + n(above), "receipt " + n(above) + ": cash 7 is above its total 5"},
      {"UPDATE receipts SET cash_amount = 400 WHERE id = " + n(cash),
       "receipt " + n(cash) + ": total 1000001, but its cash and cheques add up to 400"},
      {"UPDATE receipts SET is_non_cash = false WHERE id = " + n(chq), "receipt " + n(chq) + " is cash but holds 2 cheques"},
      {"UPDATE invoice_lines SET line_total = 9999 WHERE invoice_id = " + n(inv),
       "purchase invoice " + n(inv) + ": a line's total 9999 is not its quantity times its price, 1500"},
      {"UPDATE invoices SET total_amount = 2000000000000000 WHERE id = " + n(inv),
       "invoices " + n(inv) + ": total_amount 2000000000000000 is outside 0 to 10^15"},
      {"UPDATE receipt_checks SET check_no = '" + kRlo + "12345' WHERE id = " + n(first),
       "receipt_checks " + n(first) + ": check_no holds a direction control"},
      {"UPDATE invoices SET description = '" + std::string(4001, 'd') + "' WHERE id = " + n(inv),
       "invoices " + n(inv) + ": description holds 4001 characters, more than 4000"},
      {"UPDATE receipt_checks SET status = 'endorsed', endorsed_to = '\u200c\u200f' WHERE id = " + n(second),
       "cheque " + n(second) + " is endorsed to nobody visible"},
      {"UPDATE receipt_checks SET status = 'lost', status_date = '1404/01/01' WHERE id = " + n(first),
       "cheque " + n(first) + ": a status outside the table"},
      {"UPDATE receipt_checks SET sayad_id = '123456789012345' WHERE id = " + n(second),
       "cheque " + n(second) + ": Sayad id 123456789012345 is not 16 digits"},
      {"UPDATE receipts SET total_amount = 0, cash_amount = 0 WHERE id = " + n(zero), "receipt " + n(zero) + ": its total is 0"},
      {"UPDATE sales SET payable = 100 WHERE id = " + n(sale),
       "sales invoice " + n(sale) + ": owes 100, but its receipts took 1000001"},
  };
  // A plant that failed to write would later look like a fault the check had missed, so the test
  // stops here instead.
  for (const Plant& p : plants) ASSERT_TRUE(server().write(p.sql)) << p.sql;
  EXPECT_EQ(check(&errors), 1);
  // Looks for each text inside the whole output, since one plant may give rise to further
  // findings, as a total of 5 under cash of 7 also breaks the sum.
  for (const Plant& p : plants) EXPECT_NE(errors.find(p.finding), std::string::npos) << p.finding << "\n" << errors;
  // The write that planted the unknown status also set the date back to 1404/01/01, so it must
  // give this second finding besides its own.
  EXPECT_NE(errors.find("cheque " + n(first) + ": status date 1404/01/01 is before its receipt's date 1404/02/10"),
            std::string::npos)
      << errors;
  // Such books are reported, not rewritten, and keep serving.
  EXPECT_EQ(server().query("SELECT non_cash_amount FROM receipts WHERE id = " + n(chq)), "1000");
  // Balances are read from the damaged rows themselves, the unknown status included, and must
  // still be answered.
  EXPECT_TRUE(server().call("list_sale_balances", json::Value::object()).success());
}

// Runs the suite once for each backend, with the backend's name in the test's name so that a
// failure shows which one it was.
INSTANTIATE_TEST_SUITE_P(, Consistency, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
