// Customers and suppliers: a party's identifiers, its life as a record, and its statement and
// balances against a ledger the test keeps itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>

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

json::Value party(const std::string& name, const std::string& kind = "customer") {
  json::Value p = json::Value::object();
  p.set("name", name);
  p.set("kind", kind);
  p.set("phone", "021-5555");
  p.set("address", "");
  p.set("postal_code", "");
  p.set("national_id", "");
  p.set("economic_code", "");
  p.set("note", "");
  return p;
}

json::Value saleOf(double partyId, double total, const std::string& date, const std::string& no = "5") {
  json::Value p = salePayload(no);
  json::Value lines = json::Value::array();
  lines.push(line("کالا", 1, total, total));
  p.set("lines", lines);
  p.set("total_amount", total);
  p.set("date", date);
  p.set("party_id", partyId);
  return p;
}

json::Value purchaseOf(double partyId, double total, const std::string& date) {
  json::Value p = purchaseInvoice("P");
  json::Value lines = json::Value::array();
  lines.push(line("A", 1, total, total));
  p.set("lines", lines);
  p.set("total_amount", total);
  p.set("total_qty", 1.0);
  p.set("date", date);
  p.set("party_id", partyId);
  return p;
}

class Parties : public ::testing::TestWithParam<Backend> {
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
  std::unique_ptr<ServerProcess> server_;
};

// Valid ids pass, and so does their form in Persian digits; every id one digit off (each digit
// in turn one more) is refused with the sentence the page shows.
TEST_P(Parties, IdentifiersAreCheckedByCheckDigitOrLength) {
  struct Valid {
    const char* key;
    std::string id;
    const char* refused;  // what a one-digit-off id is told
  };
  const std::vector<Valid> valid = {
      {"national_id", "0012345679", "رقم کنترل کد ملی درست نیست."},
      {"national_id", "4987654326", "رقم کنترل کد ملی درست نیست."},
      {"national_id", "10101234565", "رقم کنترل شناسهٔ ملی درست نیست."},
  };
  for (const Valid& v : valid) {
    SCOPED_TRACE(v.id);
    ok("create_party", with(party("p"), v.key, v.id));
    for (std::size_t i = 0; i < v.id.size(); ++i) {
      std::string off = v.id;
      off[i] = static_cast<char>('0' + (off[i] - '0' + 1) % 10);
      const Answer a = server_->call("create_party", with(party("p"), v.key, off));
      EXPECT_FALSE(a.success()) << off;
      EXPECT_EQ(a.message(), v.refused) << off;
    }
  }
  // The published example of a legal entity's id, in Persian digits, is kept in Latin ones.
  const json::Value legal = ok("create_party", with(party("p"), "national_id", "۱۰۳۸۰۲۸۴۷۹۰"));
  EXPECT_EQ(textOf(legal, "national_id"), "10380284790");

  struct Refused {
    const char* key;
    const char* value;
    const char* message;
  };
  const std::vector<Refused> refused = {
      {"national_id", "1111111111", "کد ملی نمی‌تواند ده رقم یکسان باشد."},
      {"national_id", "12345", "شناسهٔ ملی باید ۱۰ رقم (کد ملی شخص حقیقی) یا ۱۱ رقم (شناسهٔ ملی شخص حقوقی) باشد."},
      {"postal_code", "123456789", "کد پستی باید ۱۰ رقم باشد."},
      {"postal_code", "12345-67890", "کد پستی باید ۱۰ رقم باشد."},
      {"economic_code", "123456789", "کد اقتصادی باید از ۱۰ تا ۱۴ رقم باشد."},
      {"economic_code", "123456789012345", "کد اقتصادی باید از ۱۰ تا ۱۴ رقم باشد."},
      {"kind", "friend", "نوع طرف حساب «kind» نامعتبر است؛ یکی از customer، supplier یا both لازم است."},
      {"name", "   ", "نام طرف حساب «name» لازم است."},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.value);
    const Answer a = server_->call("create_party", with(party("p"), r.key, r.value));
    EXPECT_FALSE(a.success());
    EXPECT_EQ(a.message(), r.message);
  }
  for (const char* code : {"1234567890", "12345678901234"})
    EXPECT_EQ(textOf(ok("create_party", with(party("p"), "economic_code", code)), "economic_code"), code);
  EXPECT_EQ(textOf(ok("create_party", with(party("p"), "postal_code", " 1234567890 ")), "postal_code"), "1234567890");
  EXPECT_EQ(ok("list_parties", json::Value::object()).asArray().size(), 7u);
}

// A party is a record like the others; its delete is refused while an invoice names it, and an
// invoice comes back only while its party is there.
TEST_P(Parties, APartyNamedByAnInvoiceIsNotDeleted) {
  const json::Value p = ok("create_party", party("بازرگانی نمونه", "both"));
  const double id = idOf(p);
  EXPECT_EQ(num(p, "version"), 1);
  EXPECT_EQ(textOf(p, "created_by"), textOf(p, "updated_by"));
  const json::Value edited =
      ok("update_record", with(with(with(party("بازرگانی نمونه", "both"), "entity", "party"), "id", id), "version", 1.0));
  EXPECT_EQ(num(edited, "version"), 2);
  EXPECT_EQ(json::write(ok("get_record", ref("party", id))), json::write(edited));
  EXPECT_EQ(ok("get_history", ref("party", id)).asArray().size(), 2u);

  const json::Value sale = ok("create_sale", saleOf(id, 1000, "1404/02/01"));
  const json::Value purchase = ok("create_invoice", purchaseOf(id, 400, "1404/02/02"));
  EXPECT_EQ(num(sale, "party_id"), id);
  // An invoice saved before parties, or naming none, reads as it did: no party_id.
  const json::Value plain = ok("create_sale", salePayload());
  EXPECT_EQ(plain.find("party_id"), nullptr);
  // An edit that does not name the party keeps it; null takes it away.
  json::Value edit = with(with(without(salePayload(), "party_id"), "entity", "sale"), "id", idOf(sale));
  EXPECT_EQ(num(ok("update_record", edit), "party_id"), id);

  Answer refused = server_->call("delete_record", ref("party", id));
  EXPECT_FALSE(refused.success());
  EXPECT_EQ(refused.message(),
            "۲ فاکتور به این طرف حساب اشاره می‌کند؛ پیش از حذف، طرف حساب آن فاکتورها را تغییر دهید.");
  EXPECT_EQ(json::write(ok("get_record", ref("party", id))), json::write(edited));

  ok("update_record", with(edit, "party_id", json::Value()));
  ok("delete_record", ref("invoice", idOf(purchase)));
  ok("delete_record", ref("party", id));
  EXPECT_EQ(ok("list_deleted", with(json::Value::object(), "entity", "party")).asArray().size(), 1u);

  Answer missing = server_->call("create_sale", saleOf(id, 5, "1404/02/01"));
  EXPECT_EQ(missing.message(), "طرف حسابی که این فاکتور به آن اشاره می‌کند («party_id») وجود ندارد.");
  Answer orphan = server_->call("restore_record", ref("invoice", idOf(purchase)));
  EXPECT_EQ(orphan.message(), "طرف حساب این فاکتور دیگر وجود ندارد؛ نخست آن طرف حساب را بازگردانید.");
  EXPECT_EQ(json::write(without(ok("restore_record", ref("party", id)), "updated_at")),
            json::write(without(with(edited, "version", 4.0), "updated_at")));
  EXPECT_EQ(num(ok("restore_record", ref("invoice", idOf(purchase))), "party_id"), id);
  EXPECT_EQ(server_->call("get_statement", with(json::Value::object(), "party_id", 98765.0)).message(),
            "رکوردی با این شناسه پیدا نشد.");
}

// A party's sums stay exact in a JSON number: an invoice that would take them past is refused.
// Each amount is at most 10^15 and a kind's totals stay below 2^53 - 1; what a party owes
// with VAT on top passes first.
TEST_P(Parties, AnInvoiceThatWouldTakeAPartysSumPastExactIsRefused) {
  const double id = idOf(ok("create_party", party("p")));
  auto taxed = [&](double total) {
    json::Value sale = saleOf(id, total, "1404/01/01");
    sale.find("lines")->asArray()[0].set("vat_rate", 10.0);
    return sale;
  };
  for (int i = 0; i < 9; ++i) ok("create_sale", taxed(9e14));  // each owes 9.9 × 10^14
  ok("create_sale", taxed(88e12));                             // 9.0068 × 10^15 in all
  Answer a = server_->call("create_sale", taxed(1e12));  // past 2^53 − 1, about 9.0072 × 10^15
  EXPECT_FALSE(a.success());
  EXPECT_EQ(a.message(), "جمع مبالغ این طرف حساب از بزرگ‌ترین مبلغی که ثبت می‌شود بیشتر می‌شود؛ چیزی ذخیره نشد.");
  ok("create_invoice", purchaseOf(id, 1e15, "1404/01/01"));
}

// The test's own ledger: each party's documents as (date, rank, id, debit, credit).
struct Doc {
  std::string date;
  int rank;
  double id, debit, credit;
  bool operator<(const Doc& o) const { return std::tie(date, rank, id) < std::tie(o.date, o.rank, o.id); }
};

std::string dateIn1404(std::mt19937& r) {
  char buf[16];
  const int m = 1 + static_cast<int>(r() % 12), d = 1 + static_cast<int>(r() % 29);
  std::snprintf(buf, sizeof buf, "1404/%02d/%02d", m, d);
  return buf;
}
int dayOf1404(const std::string& date) {
  const int m = std::stoi(date.substr(5, 2)), d = std::stoi(date.substr(8, 2));
  return (m <= 7 ? (m - 1) * 31 : 186 + (m - 7) * 30) + d;
}

// A random ledger of several parties: sales, purchases, receipts of cash and cheques, and the
// cheques taken through every status. Each statement is the test's ledger in order with its
// running balance; each closing balance is what the party's sales still owe (list_sale_balances'
// remainder) less its purchases, and is the balance list_party_balances gives, its ages summing up.
TEST_P(Parties, StatementsAndBalancesAgreeWithALedgerKeptApart) {
  std::mt19937 random(41);
  std::vector<double> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(idOf(ok("create_party", party("طرف " + std::to_string(i), "both"))));
  std::map<double, std::vector<Doc>> ledger;
  std::map<double, double> saleParty, owedBySale, paidOfSale;
  std::map<double, double> purchases, inHand;
  std::map<double, std::map<int, double>> aged;  // party -> bucket -> owed
  std::vector<double> sales;
  for (int i = 0; i < 24; ++i) {
    const double p = ids[random() % ids.size()], total = 1000 + random() % 100000;
    const std::string date = dateIn1404(random);
    const double sale = idOf(ok("create_sale", saleOf(p, total, date, std::to_string(i))));
    ledger[p].push_back({date, 0, sale, total, 0});
    saleParty[sale] = p;
    owedBySale[sale] = total;
    sales.push_back(sale);
  }
  for (int i = 0; i < 8; ++i) {
    const double p = ids[random() % ids.size()], total = 500 + random() % 50000;
    const std::string date = dateIn1404(random);
    ledger[p].push_back({date, 1, idOf(ok("create_invoice", purchaseOf(p, total, date))), 0, total});
    purchases[p] += total;
  }
  ok("create_sale", salePayload());  // names no party: in no statement
  const std::vector<std::string> ends = {"in_hand", "deposited", "cleared", "bounced", "endorsed", "returned"};
  const std::map<std::string, std::vector<std::string>> steps = {
      {"in_hand", {}},           {"deposited", {"deposited"}},           {"cleared", {"deposited", "cleared"}},
      {"endorsed", {"endorsed"}}, {"bounced", {"deposited", "bounced"}}, {"returned", {"returned"}}};
  for (int i = 0; i < 16; ++i) {
    const double sale = sales[random() % sales.size()], p = saleParty[sale];
    const double cash = random() % 3 ? 100 + random() % 500 : 0;
    const std::string date = dateIn1404(random);
    json::Value rec = cashReceipt(sale, cash);
    json::Value cheques = json::Value::array();
    double sum = 0;
    // A receipt of nothing is refused: one without cash holds a cheque at least.
    const int count = static_cast<int>(cash == 0 ? 1 + random() % 2 : random() % 3);
    for (int c = 0; c < count; ++c) {
      const double amount = 100 + random() % 900;
      cheques.push(cheque(std::to_string(i * 10 + c), amount, dateIn1404(random)));
      sum += amount;
    }
    rec.set("checks", cheques);
    rec.set("non_cash_amount", sum);
    rec.set("total_amount", cash + sum);
    rec.set("is_non_cash", count > 0);
    rec.set("date", date);
    if (cash + sum > owedBySale[sale] - paidOfSale[sale]) continue;  // never more than it still owes
    const json::Value made = ok("create_receipt", rec);
    ledger[p].push_back({date, 2, idOf(made), 0, cash + sum});
    paidOfSale[sale] += cash + sum;
    for (const json::Value& c : made.find("checks")->asArray()) {
      const std::string end = ends[random() % ends.size()];
      // A cheque's status date is not before its receipt's.
      const std::string back = std::max(dateIn1404(random), date);
      double version = 1;
      for (const std::string& step : steps.at(end)) {
        json::Value change = with(with(with(json::Value::object(), "id", idOf(c)), "version", version), "status", step);
        if (step == "endorsed") change.set("endorsed_to", "دیگری");
        change.set("status_date", back);
        ok("update_cheque", change);
        ++version;
      }
      if (end == "bounced" || end == "returned") {
        ledger[p].push_back({back, 3, idOf(c), num(c, "amount"), 0});
        paidOfSale[sale] -= num(c, "amount");
      }
      if (end == "in_hand" || end == "deposited") inHand[p] += num(c, "amount");
    }
  }
  const std::string asOf = "1404/12/29";
  for (double sale : sales) {
    const double owed = owedBySale[sale] - paidOfSale[sale];
    const int days = dayOf1404(asOf) - dayOf1404(textOf(ok("get_record", ref("sale", sale)), "date"));
    aged[saleParty[sale]][days <= 30 ? 0 : days <= 60 ? 1 : days <= 90 ? 2 : 3] += owed;
  }
  std::map<double, double> remainderOf;  // the balances' remainder of the party's sales
  const json::Value saleBalances = ok("list_sale_balances", json::Value::object());
  for (const json::Value& b : saleBalances.asArray())
    if (saleParty.count(num(b, "sale_id"))) remainderOf[saleParty[num(b, "sale_id")]] += num(b, "remainder");

  std::map<double, json::Value> balances;
  const json::Value partyBalances = ok("list_party_balances", with(json::Value::object(), "as_of", asOf));
  for (const json::Value& b : partyBalances.asArray())
    balances[num(b, "party_id")] = b;
  ASSERT_EQ(balances.size(), ids.size());

  for (double p : ids) {
    SCOPED_TRACE("party " + std::to_string(p));
    std::vector<Doc>& docs = ledger[p];
    std::sort(docs.begin(), docs.end());
    const json::Value whole = ok("get_statement", with(json::Value::object(), "party_id", p));
    const json::Array& entries = whole.find("entries")->asArray();
    ASSERT_EQ(entries.size(), docs.size());
    double running = 0;
    for (std::size_t i = 0; i < docs.size(); ++i) {
      running += docs[i].debit - docs[i].credit;
      EXPECT_EQ(textOf(entries[i], "date"), docs[i].date) << i;
      EXPECT_EQ(num(entries[i], "id"), docs[i].id) << i;
      EXPECT_EQ(num(entries[i], "debit"), docs[i].debit) << i;
      EXPECT_EQ(num(entries[i], "credit"), docs[i].credit) << i;
      EXPECT_EQ(num(entries[i], "balance"), running) << i;
    }
    EXPECT_EQ(num(whole, "opening_balance"), 0);
    EXPECT_EQ(num(whole, "closing_balance"), running);
    EXPECT_EQ(num(whole, "closing_balance"), remainderOf[p] - purchases[p]);
    double pending = 0;
    for (const json::Value& c : whole.find("pending_cheques")->asArray()) pending += num(c, "amount");
    EXPECT_EQ(pending, inHand[p]);
    EXPECT_EQ(num(*whole.find("party"), "id"), p);

    const json::Value& b = balances[p];
    EXPECT_EQ(num(b, "balance"), running);
    EXPECT_EQ(num(b, "payable"), purchases[p]);
    EXPECT_EQ(num(b, "receivable"), remainderOf[p]);
    EXPECT_EQ(num(b, "cheques_in_hand"), inHand[p]);
    const char* buckets[] = {"overdue_0_30", "overdue_31_60", "overdue_61_90", "overdue_over_90"};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(num(b, buckets[k]), aged[p][k]) << buckets[k];

    // A period: what came before it is the opening balance; what comes after it is left out.
    const std::string from = "1404/04/01", to = "1404/09/30";
    const json::Value part =
        ok("get_statement", with(with(with(json::Value::object(), "party_id", p), "from", from), "to", to));
    double opening = 0, closing = 0;
    std::size_t inside = 0;
    for (const Doc& d : docs) {
      if (d.date < from) opening += d.debit - d.credit;
      else if (d.date <= to) ++inside, closing += d.debit - d.credit;
    }
    EXPECT_EQ(num(part, "opening_balance"), opening);
    EXPECT_EQ(num(part, "closing_balance"), opening + closing);
    EXPECT_EQ(part.find("entries")->asArray().size(), inside);
  }
  EXPECT_EQ(server_->call("get_statement", with(with(with(json::Value::object(), "party_id", ids[0]), "from",
                                                         "1404/05/01"), "to", "1404/04/01")).message(),
            "تاریخ آغاز «from» نباید پس از تاریخ پایان «to» باشد.");
}

INSTANTIATE_TEST_SUITE_P(, Parties, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
