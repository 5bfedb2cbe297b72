// get_report's sums against the same figures worked out here from the whole report, the parties
// and the cheques, as the report page's summary band and chart work them out over its rows.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "json/writer.h"
#include "payloads.h"
#include "server_process.h"

using namespace tarnel;
using namespace tarnel::server::testing;

namespace {

// The page's filter fold (the fixture's letters are ASCII).
std::string fold(std::string t) {
  static const char* kPersian[] = {"۰", "۱", "۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹"};
  static const char* kArabic[] = {"٠", "١", "٢", "٣", "٤", "٥", "٦", "٧", "٨", "٩"};
  for (int d = 0; d < 10; ++d)
    for (const char* from : {kPersian[d], kArabic[d]})
      for (std::size_t at; (at = t.find(from)) != std::string::npos;) t.replace(at, std::string(from).size(), 1, char('0' + d));
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return t;
}

struct Ask {
  std::string from, to, filter, kind;
};

double num(const json::Value& v, const char* key) { return v.find(key) ? v.find(key)->asNumber() : 0; }

// The band and chart as the page tallies them over the rows its filters keep.
json::Value tallied(const json::Value& report, const json::Value& parties, const json::Value& cheques, const Ask& ask) {
  std::map<double, std::string> names;
  for (const json::Value& p : parties.asArray()) names[num(p, "id")] = p.find("name")->asString();
  const std::string needle = fold(ask.filter);
  std::map<std::string, double[3]> months;
  json::Value out = json::Value::object();
  double zelmavi = 0, darmik = 0, received = 0, pending = 0;
  const std::tuple<const char*, const char*> kinds[] = {{"invoices", "invoice"}, {"receipts", "receipt"}, {"sales", "sale"}};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto [part, kind] = kinds[k];
    double count = 0, total = 0;
    for (const json::Value& r : report.find(part)->asArray()) {
      if (!ask.kind.empty() && ask.kind != kind) continue;
      const std::string no = r.find("invoice_no")->asString();
      std::string desc = no.empty() ? r.find("description")->asString() : no;
      if (r.find("party_id") && !r.find("party_id")->isNull()) desc += " — " + names[num(r, "party_id")];
      const std::string date = r.find("date")->asString();
      if (!needle.empty() && fold(desc).find(needle) == std::string::npos && date.find(needle) == std::string::npos) continue;
      if ((!ask.from.empty() && date < ask.from) || (!ask.to.empty() && date > ask.to)) continue;
      ++count;
      total += num(r, "total_amount");
      if (k == 1) {
        zelmavi += num(r, "share_zelmavi");
        darmik += num(r, "share_darmik");
        received += num(r, "cash_amount");
        for (const json::Value& c : cheques.asArray()) {
          if (num(c, "receipt_id") != num(r, "id")) continue;
          const std::string status = c.find("status")->asString();
          if (status == "cleared" || status == "endorsed") received += num(c, "amount");
          if (status == "in_hand" || status == "deposited") pending += num(c, "amount");
        }
      }
      auto [at, added] = months.try_emplace(date.substr(0, 7));
      if (added) at->second[0] = at->second[1] = at->second[2] = 0;
      at->second[k] += num(r, "total_amount");
    }
    json::Value figures = json::Value::object();
    figures.set("count", count);
    figures.set("total", total);
    if (k == 1) {
      figures.set("share_zelmavi", zelmavi);
      figures.set("share_darmik", darmik);
      figures.set("received", received);
      figures.set("pending", pending);
    }
    out.set(kind, figures);
  }
  json::Value chart = json::Value::array();
  for (const auto& [month, totals] : months) {
    json::Value m = json::Value::object();
    m.set("month", month);
    m.set("invoice", totals[0]);
    m.set("receipt", totals[1]);
    m.set("sale", totals[2]);
    chart.push(m);
  }
  out.set("months", chart);
  return out;
}

json::Value sumsOf(const Ask& a) {
  json::Value s = json::Value::object();
  if (!a.from.empty()) s.set("from", a.from);
  if (!a.to.empty()) s.set("to", a.to);
  if (!a.filter.empty()) s.set("filter", a.filter);
  if (!a.kind.empty()) s.set("kind", a.kind);
  json::Value data = json::Value::object();
  data.set("sums", s);
  return data;
}

class ReportSums : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_AVAILABLE(GetParam());
    server_ = std::make_unique<ServerProcess>(GetParam());
  }
  json::Value ok(const std::string& action, const json::Value& data) {
    Answer a = server_->call(action, data);
    EXPECT_TRUE(a.success()) << a.body;
    return a.data();
  }
  std::unique_ptr<ServerProcess> server_;
};

json::Value priced(json::Value p, double total) {
  json::Value lines = json::Value::array();
  lines.push(line("کالا", 1, total, total));
  p.set("lines", lines);
  p.set("total_amount", total);
  return p;
}

TEST_P(ReportSums, AreThePagesFiguresOverTheWholeReport) {
  json::Value party = json::Value::object();
  for (const char* key : {"address", "postal_code", "economic_code", "note", "phone", "national_id"}) party.set(key, "");
  party.set("kind", "customer");
  const double acme = ok("create_party", with(party, "name", "<b>Acme</b> ۲۴")).find("id")->asNumber();
  const double zwnj = ok("create_party", with(party, "name", "بازرگانی می‌خواهم")).find("id")->asNumber();
  std::vector<double> sales;
  for (const auto& [no, desc, date, total, who] : std::vector<std::tuple<std::string, std::string, std::string, double, double>>{
           {"۱۰۲۴", "فروش", "1404/01/05", 1500, acme}, {"", "<i>Cash</i> 1024", "1404/02/01", 900, 0},
           {"", "می‌خواهم", "1404/01/31", 1500, zwnj}, {"S-7", "", "1403/12/29", 20, 0}, {"", "", "1404/03/01", 7, acme}}) {
    json::Value p = priced(with(with(with(salePayload(), "invoice_no", no), "description", desc), "date", date), total);
    if (who) p.set("party_id", who);
    sales.push_back(ok("create_sale", p).find("id")->asNumber());
  }
  for (const auto& [no, desc, date, total] : std::vector<std::tuple<std::string, std::string, std::string, double>>{
           {"P-24", "", "1404/01/05", 2400}, {"", "خرید ۲۴", "1404/02/10", 100}, {"x%_", "acme", "1403/11/01", 5}}) {
    json::Value p = priced(with(with(with(purchaseInvoice(no), "description", desc), "date", date), "party_id", acme), total);
    p.set("total_qty", 1.0);
    ok("create_invoice", p);
  }
  // Receipts of cash and of cheques in every status, with the partners' shares.
  json::Value withCheques = with(with(chequeReceipt(json::Value(sales[0])), "description", "چک‌ها"), "invoice_no", "");
  json::Value checks = json::Value::array();
  for (const auto& [no, amount] : std::vector<std::pair<std::string, double>>{{"1", 100}, {"2", 200}, {"3", 300}, {"4", 400}, {"5", 1}})
    checks.push(cheque(no, amount, "1404/06/01"));
  withCheques.set("checks", checks);
  withCheques.set("non_cash_amount", 1001.0);
  withCheques.set("total_amount", 1001.0);
  const double chequesReceipt = ok("create_receipt", withCheques).find("id")->asNumber();
  ok("create_receipt", with(with(cashReceipt(json::Value(sales[1]), 900), "date", "1404/02/01"), "share_zelmavi", 600.0));
  ok("create_receipt", with(with(with(cashReceipt(json::Value(sales[2]), 24), "date", "1404/01/31"), "invoice_no", ""), "description", "۲۴ نقد"));
  const json::Value listed = ok("list_cheques", json::Value::object());
  auto move = [&](const std::string& no, const std::vector<std::string>& steps) {
    for (const json::Value& c : listed.asArray()) {
      if (c.find("check_no")->asString() != no || num(c, "receipt_id") != chequesReceipt) continue;
      double version = num(c, "version");
      for (const std::string& to : steps) {
        json::Value m = with(with(with(json::Value::object(), "id", num(c, "id")), "version", version), "status", to);
        if (to == "endorsed") m.set("endorsed_to", "بازرگانی نمونه");
        version = num(ok("update_cheque", m), "version");
      }
    }
  };
  move("1", {"deposited", "cleared"});
  move("2", {"endorsed"});
  move("3", {"deposited", "bounced"});
  move("4", {"deposited"});

  const json::Value report = ok("get_report", json::Value::object());
  const json::Value parties = ok("list_parties", json::Value::object());
  const json::Value cheques = ok("list_cheques", json::Value::object());
  std::vector<Ask> asks;
  for (const std::string filter : {"", "24", "۲۴", "1024", "acme", "<b>", "CASH", "می‌خواهم", "‌", "s-7", "x%_", "%", "1404/01", "none"})
    for (const std::string kind : {"", "receipt"}) asks.push_back({"", "", filter, kind});
  asks.push_back({"1404/01/05", "1404/01/31", "", ""});
  asks.push_back({"1404/01/05", "", "24", "sale"});
  asks.push_back({"", "1403/12/29", "", "invoice"});
  asks.push_back({"1404/05/01", "1404/01/01", "", ""});  // a start after the end: nothing
  for (const Ask& a : asks) {
    SCOPED_TRACE("filter «" + a.filter + "» kind " + a.kind + " from " + a.from + " to " + a.to);
    EXPECT_EQ(json::write(ok("get_report", sumsOf(a))), json::write(tallied(report, parties, cheques, a)));
  }
  Answer badKind = server_->call("get_report", sumsOf({"", "", "", "party"}));
  EXPECT_FALSE(badKind.success());
  EXPECT_EQ(badKind.message(), "جمع‌های گزارش: «kind» باید invoice، receipt یا sale باشد.");
}

INSTANTIATE_TEST_SUITE_P(, ReportSums, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
