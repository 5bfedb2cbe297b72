// Tax and the invoice: each line's VAT by the stated rounding rule, the invoice's sums and
// payable, a desk's own figures checked, what a sale owes counting its payable, the firm's
// particulars checked, and get_vat per season against a sum the test makes itself.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>
#include <tuple>
#include <utility>

#include "json/value.h"
#include "payloads.h"
#include "server_process.h"

using namespace tarnel;
using namespace tarnel::server::testing;

namespace {

double num(const json::Value& v, const char* key) {
  const json::Value* f = v.find(key);
  return f && f->isNumber() ? f->asNumber() : -1;
}

struct Line {
  double total, discount, rate;
};

json::Value vatLine(const Line& l) {
  json::Value v = line("کالا", 1, l.total, l.total);
  v.set("discount", l.discount);
  v.set("vat_rate", l.rate);
  return v;
}

// A sales invoice of `lines` on `date`.
json::Value saleOf(const std::vector<Line>& lines, const std::string& date = "1404/02/10") {
  json::Value p = salePayload();
  json::Value ls = json::Value::array();
  double sum = 0;
  for (const Line& l : lines) {
    ls.push(vatLine(l));
    sum += l.total;
  }
  p.set("lines", ls);
  p.set("total_amount", sum);
  p.set("date", date);
  p.set("settlement", "mixed");
  return p;
}

// The rule worked out apart from the server's code: the exact product compared with halves.
long long expectedVat(long long after, long long rate) {
  const long long whole = after * rate / 100, rest = after * rate % 100;
  return whole + (rest >= 50 ? 1 : 0);
}

class Vat : public ::testing::TestWithParam<Backend> {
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

TEST_P(Vat, EachLinesVatIsRoundedByTheRuleAndTheInvoiceSumsThemIntoPayable) {
  // Half a rial up, less down; exempt goods none; the discount taken off first.
  const std::vector<Line> lines = {{1005, 0, 10}, {1004, 0, 10}, {1000, 1, 9}, {250000, 0, 0},
                                   {999999, 99999, 10}, {15, 0, 10}, {14, 0, 10}, {7, 7, 10}};
  const json::Value sale = ok("create_sale", saleOf(lines));
  const json::Array& got = sale.find("lines")->asArray();
  ASSERT_EQ(got.size(), lines.size());
  long long discounts = 0, vats = 0, total = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const long long after = static_cast<long long>(lines[i].total - lines[i].discount);
    const long long want = expectedVat(after, static_cast<long long>(lines[i].rate));
    EXPECT_EQ(num(got[i], "vat_amount"), want) << "line " << i + 1;
    EXPECT_EQ(num(got[i], "discount"), lines[i].discount);
    EXPECT_EQ(num(got[i], "vat_rate"), lines[i].rate);
    discounts += static_cast<long long>(lines[i].discount);
    vats += want;
    total += static_cast<long long>(lines[i].total);
  }
  EXPECT_EQ(num(got[0], "vat_amount"), 101);  // 100.5
  EXPECT_EQ(num(got[1], "vat_amount"), 100);  // 100.4
  EXPECT_EQ(num(sale, "total_amount"), total);  // the lines' sum, as before
  EXPECT_EQ(num(sale, "discount_total"), discounts);
  EXPECT_EQ(num(sale, "vat_total"), vats);
  EXPECT_EQ(num(sale, "payable"), total - discounts + vats);
  EXPECT_EQ(sale.find("settlement")->asString(), "mixed");
  // The same figures stored: read back, and on a purchase invoice too.
  const json::Value again = ok("get_record", with(with(json::Value::object(), "entity", "sale"), "id", num(sale, "id")));
  EXPECT_EQ(num(again, "payable"), num(sale, "payable"));
  json::Value purchase = purchaseInvoice();
  json::Value pl = json::Value::array();
  pl.push(vatLine({1500, 100, 10}));
  purchase.set("lines", pl);
  const json::Value bought = ok("create_invoice", purchase);
  EXPECT_EQ(num(bought, "vat_total"), 140);
  EXPECT_EQ(num(bought, "payable"), 1500 - 100 + 140);
}

TEST_P(Vat, WhatADeskSendsIsCheckedAndANoneVatDeskKeepsWhatItDoesNotName) {
  using Change = std::function<void(json::Value&)>;
  const std::vector<std::tuple<const char*, Change, const char*>> refused = {
      {"a line's VAT off by one", [](json::Value& p) { p.find("lines")->asArray()[0].set("vat_amount", 100.0); }, "مالیات ردیف ۱"},
      {"payable off", [](json::Value& p) { p.set("payable", 1.0); }, "payable"},
      {"vat_total off", [](json::Value& p) { p.set("vat_total", 1.0); }, "vat_total"},
      {"discount above the line", [](json::Value& p) { p.find("lines")->asArray()[0].set("discount", 1006.0); }, "تخفیف ردیف ۱"},
      {"rate above 100", [](json::Value& p) { p.find("lines")->asArray()[0].set("vat_rate", 101.0); }, "vat_rate"},
      {"rate not whole", [](json::Value& p) { p.find("lines")->asArray()[0].set("vat_rate", 9.5); }, "vat_rate"},
      {"unknown settlement", [](json::Value& p) { p.set("settlement", "later"); }, "settlement"},
  };
  for (const auto& [what, change, says] : refused) {
    json::Value p = saleOf({{1005, 0, 10}});
    change(p);
    Answer a = server_->call("create_sale", p);
    EXPECT_FALSE(a.success()) << what;
    EXPECT_NE(a.message().find(says), std::string::npos) << what << ": " << a.message();
  }
  // Figures that agree are taken; an edit from a desk that sends no VAT keeps each line's.
  json::Value right = saleOf({{1005, 0, 10}});
  right.find("lines")->asArray()[0].set("vat_amount", 101.0);
  right.set("payable", 1106.0);
  const json::Value sale = ok("create_sale", right);
  json::Value plain = salePayload();
  json::Value ls = json::Value::array();
  ls.push(line("کالا", 1, 1005, 1005));
  plain.set("lines", ls);
  plain.set("total_amount", 1005.0);
  plain.set("entity", "sale");
  plain.set("id", num(sale, "id"));
  const json::Value edited = ok("update_record", plain);
  EXPECT_EQ(num(edited.find("lines")->asArray()[0], "vat_rate"), 10);
  EXPECT_EQ(num(edited, "payable"), 1106);
  EXPECT_EQ(edited.find("settlement")->asString(), "mixed");
}

TEST_P(Vat, WhatASaleOwesCountsItsPayable) {
  const json::Value sale = ok("create_sale", saleOf({{1000000, 100000, 10}, {500000, 0, 0}}));
  // 1,500,000 − 100,000 + 90,000
  ASSERT_EQ(num(sale, "payable"), 1490000);
  ok("create_receipt", cashReceipt(*sale.find("id"), 1000000));
  const json::Value balances = ok("list_sale_balances", json::Value::object());
  ASSERT_EQ(balances.asArray().size(), 1u);
  const json::Value& b = balances.asArray()[0];
  EXPECT_EQ(num(b, "payable"), 1490000);
  EXPECT_EQ(num(b, "total_amount"), 1500000);
  EXPECT_EQ(num(b, "remainder"), 490000);
  // A sale without VAT owes its total, as before.
  const json::Value plain = ok("create_sale", salePayload());
  EXPECT_EQ(num(plain, "payable"), num(plain, "total_amount"));
  // Deleted and brought back, a sale owes the same.
  const json::Value other = ok("create_sale", saleOf({{2000, 0, 10}}));
  const json::Value key = with(with(json::Value::object(), "entity", "sale"), "id", num(other, "id"));
  ok("delete_record", key);
  ok("restore_record", key);
  const json::Value back = ok("list_sale_balances", json::Value::object());
  EXPECT_EQ(num(back.asArray()[0], "remainder"), 2200);
  EXPECT_EQ(num(back.asArray()[2], "remainder"), 490000);
}

TEST_P(Vat, TheFirmsParticularsAreCheckedAndVersioned) {
  const json::Value fresh = ok("get_firm", json::Value::object());
  EXPECT_EQ(num(fresh, "vat_rate"), 10);
  EXPECT_EQ(num(fresh, "version"), 0);
  const std::vector<std::pair<std::pair<const char*, const char*>, const char*>> refused = {
      {{"national_id", "0013542410"}, "رقم کنترل کد ملی"},
      {{"national_id", "10380284791"}, "رقم کنترل شناسهٔ ملی"},
      {{"national_id", "123"}, "۱۰ رقم (کد ملی"},
      {{"national_id", "1111111111"}, "یکسان"},
      {{"economic_code", "123456789"}, "کد اقتصادی"},
      {{"economic_code", "123456789012345"}, "کد اقتصادی"},
      {{"postal_code", "12345"}, "کد پستی"},
  };
  for (const auto& [field, says] : refused) {
    Answer a = server_->call("update_firm", with(json::Value::object(), field.first, field.second));
    EXPECT_FALSE(a.success()) << field.first << "=" << field.second;
    EXPECT_NE(a.message().find(says), std::string::npos) << a.message();
  }
  Answer rate = server_->call("update_firm", with(json::Value::object(), "vat_rate", 101.0));
  EXPECT_FALSE(rate.success());
  json::Value firm = json::Value::object();
  firm.set("name", "بازرگانی نمونه");
  firm.set("national_id", "10380284790");  // a legal entity's
  firm.set("economic_code", "411111111111");
  firm.set("postal_code", "1234567890");
  firm.set("vat_rate", 9.0);
  firm.set("version", 0.0);
  const json::Value saved = ok("update_firm", firm);
  EXPECT_EQ(num(saved, "version"), 1);
  EXPECT_EQ(num(saved, "vat_rate"), 9);
  const json::Value person = ok("update_firm", with(with(json::Value::object(), "national_id", "0013542419"), "version", 1.0));
  EXPECT_EQ(person.find("name")->asString(), "بازرگانی نمونه");  // what is not sent stays
  Answer stale = server_->call("update_firm", with(with(json::Value::object(), "name", "x"), "version", 1.0));
  EXPECT_FALSE(stale.success());
  EXPECT_EQ(num(ok("get_firm", json::Value::object()), "version"), 2);
}

TEST_P(Vat, GetVatGivesEachSeasonsSalesAndPurchasesAgainstAnIndependentSum) {
  struct Invoice {
    const char* action;
    const char* date;
    std::vector<Line> lines;
  };
  const std::vector<Invoice> books = {
      {"create_sale", "1403/12/30", {{1000, 0, 10}}},  // winter of a leap year
      {"create_sale", "1404/01/01", {{12345, 45, 10}, {999, 0, 0}}},
      {"create_sale", "1404/03/31", {{55555, 0, 9}}},
      {"create_invoice", "1404/02/01", {{20005, 0, 10}}},
      {"create_purchase", "1404/03/15", {{7777, 77, 10}}},
      {"create_sale", "1404/10/01", {{100, 0, 10}}},  // after two quiet seasons
  };
  std::map<std::pair<int, int>, std::pair<long long, long long>> want;  // (year, season) → (sales, purchases)
  for (const Invoice& inv : books) {
    json::Value p = saleOf(inv.lines, inv.date);
    if (std::string(inv.action) != "create_sale") {
      p.set("order_no", "");
      p.set("total_qty", 1.0);
    }
    ok(inv.action, p);
    const int year = std::stoi(std::string(inv.date).substr(0, 4)), month = std::stoi(std::string(inv.date).substr(5, 2));
    long long vat = 0;
    for (const Line& l : inv.lines) vat += expectedVat(static_cast<long long>(l.total - l.discount), static_cast<long long>(l.rate));
    auto& cell = want[{year, (month - 1) / 3 + 1}];
    (std::string(inv.action) == "create_sale" ? cell.first : cell.second) += vat;
  }
  const json::Value all = ok("get_vat", json::Value::object());
  const json::Array& seasons = all.find("seasons")->asArray();
  ASSERT_EQ(seasons.size(), 5u);  // 1403 winter to 1404 winter
  long long sales = 0, purchases = 0;
  for (const json::Value& s : seasons) {
    const auto key = std::pair(static_cast<int>(num(s, "year")), static_cast<int>(num(s, "season")));
    const auto w = want.count(key) ? want[key] : std::pair(0LL, 0LL);
    EXPECT_EQ(num(s, "sales_vat"), w.first) << key.first << "/" << key.second;
    EXPECT_EQ(num(s, "purchases_vat"), w.second) << key.first << "/" << key.second;
    EXPECT_EQ(num(s, "difference"), w.first - w.second);
    sales += w.first;
    purchases += w.second;
  }
  EXPECT_EQ(seasons[0].find("to")->asString(), "1403/12/30");
  EXPECT_EQ(seasons[1].find("from")->asString(), "1404/01/01");
  EXPECT_EQ(seasons[1].find("name")->asString(), "بهار 1404");
  EXPECT_EQ(num(seasons[2], "sales_vat"), 0);  // summer: quiet, still declared
  EXPECT_EQ(num(all, "sales_vat"), sales);
  EXPECT_EQ(num(all, "purchases_vat"), purchases);
  EXPECT_EQ(num(all, "difference"), sales - purchases);
  // Bounds take only the invoices dated between them.
  const json::Value spring = ok("get_vat", with(with(json::Value::object(), "from", "1404/01/01"), "to", "1404/03/31"));
  ASSERT_EQ(spring.find("seasons")->asArray().size(), 1u);
  EXPECT_EQ(num(spring, "sales_vat"), (want[{1404, 1}].first));
  EXPECT_EQ(num(spring, "purchases_vat"), (want[{1404, 1}].second));
  EXPECT_FALSE(server_->call("get_vat", with(json::Value::object(), "from", "1404/13/01")).success());
}

// The books hold the figures the server works out: payables that would pass what a desk reads
// exactly are refused though the totals would not, a deleted sale whose kept VAT disagrees stays
// deleted, and --check finds every planted disagreement (sound books pass).
TEST_P(Vat, TheBooksHoldEachLinesVatAndEveryPayable) {
  // At 100% a payable is twice its total: four of 2 × 10^15 stand, a fifth passes 2^53 − 1
  // (its totals, 5 × 10^15, would not).
  const json::Value full = saleOf({{1e15, 0, 100}});
  for (int i = 0; i < 4; ++i) ok("create_sale", full);
  Answer fifth = server_->call("create_sale", full);
  EXPECT_FALSE(fifth.success());
  EXPECT_EQ(fifth.status, 200);
  EXPECT_NE(fifth.message().find("مبلغ‌های همهٔ رکوردهای این نوع"), std::string::npos) << fifth.message();
  EXPECT_EQ(server_->query("SELECT count(*) FROM sales"), "4");
  ASSERT_TRUE(server_->write("DELETE FROM sale_lines"));
  ASSERT_TRUE(server_->write("DELETE FROM sales"));

  auto check = [&](std::string* errors) {
    std::vector<std::string> args = server_->booksArgs();
    args.push_back("--check");
    return runServerCommand(args, "", errors);
  };
  auto n = [](double d) { return std::to_string(static_cast<long long>(d)); };
  const json::Value sale = ok("create_sale", saleOf({{1000000, 100000, 10}, {500000, 0, 0}}));
  const json::Value other = ok("create_sale", saleOf({{2000, 0, 10}}));
  const json::Value bought = ok("create_purchase", [] {
    json::Value p = saleOf({{3000, 0, 9}});
    p.set("order_no", "");
    p.set("total_qty", 1.0);
    return p;
  }());
  std::string errors;
  ASSERT_EQ(check(&errors), 0) << errors;

  // Deleted, its kept text's VAT changed by a careless hand: it does not come back.
  const json::Value key = with(with(json::Value::object(), "entity", "sale"), "id", num(other, "id"));
  ok("delete_record", key);
  // (history is never changed: the altered copy is a later entry, which a restore reads)
  ASSERT_TRUE(server_->write(
      "INSERT INTO history (entity, record_id, version, action, user_name, at, before_record)"
      " SELECT entity, record_id, version + 1, action, user_name, at, replace(before_record, '\"vat_amount\":200',"
      " '\"vat_amount\":7') FROM history WHERE entity = 'sale' AND action = 'delete'"));
  Answer back = server_->call("restore_record", key);
  EXPECT_FALSE(back.success());
  EXPECT_EQ(back.message(), "مالیات ردیف ۱ («lines[1].vat_amount») ۷ ریال است، اما تخفیف و نرخ آن ردیف چنین مالیاتی "
                            "نمی‌دهد؛ چیزی ذخیره نشد.");
  EXPECT_EQ(server_->query("SELECT count(*) FROM sales"), "1");

  const std::string id = n(num(sale, "id")), pid = n(num(bought, "id"));
  struct Plant {
    std::string sql, finding;
  };
  const std::vector<Plant> plants = {
      {"UPDATE sale_lines SET vat_amount = 90001 WHERE sale_id = " + id + " AND vat_rate = 10",
       "sales invoice " + id + ": a line's VAT 90001 is not its rate of the amount after discount, 90000"},
      {"UPDATE sales SET payable = 1500000 WHERE id = " + id,
       "sales invoice " + id + ": payable 1500000, but its total less discounts plus VAT is 1590000"},
      {"UPDATE sales SET discount_total = 0 WHERE id = " + id, "sales invoice " + id + ": discounts 0, but its lines' add up to 100000"},
      {"UPDATE purchase_lines SET vat_rate = 101 WHERE purchase_id = " + pid,
       "purchase " + pid + ": a line's VAT rate 101 is outside 0 to 100"},
      {"UPDATE purchase_lines SET discount = 3001 WHERE purchase_id = " + pid,
       "purchase " + pid + ": a line's discount 3001 is outside 0 to its amount 3000"},
  };
  for (const Plant& p : plants) ASSERT_TRUE(server_->write(p.sql)) << p.sql;
  EXPECT_EQ(check(&errors), 1);
  for (const Plant& p : plants) EXPECT_NE(errors.find(p.finding), std::string::npos) << p.finding << "\n" << errors;
  EXPECT_NE(errors.find("sales invoice " + id + ": VAT 90000, but its lines' add up to 90001"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Engines, Vat, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
