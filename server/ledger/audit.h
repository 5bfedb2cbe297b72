// What `--check` finds wrong with the books: every rule a write keeps today (consistency.h, the
// payload's bounds, the cheques' rules), run over the whole database, so books written before a
// rule are reported, never rewritten. The same query text on both engines; each row names the
// record and two figures its line shows. Sums and figures come as doubles, so books planted past
// every bound are still read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ledger/cheques.h"
#include "ledger/consistency.h"
#include "ledger/money_in.h"

namespace tarnel::server::audit {

struct Finding {
  std::string query;   // rows of (id, figure, figure)
  std::string format;  // printf with %lld and the two figures as %.0f
};

namespace detail {

inline std::string dbl(const std::string& e) { return "CAST(" + e + " AS DOUBLE PRECISION)"; }
inline std::string sumOf(const std::string& e) { return "coalesce(sum(" + dbl(e) + "), 0)"; }
// A figure of none, of the figures' type on both engines.
inline const std::string kNone = "CAST(0 AS DOUBLE PRECISION)";

struct Kind {
  const char* table;
  const char* lines;
  const char* owner;
  const char* name;  // as a line of the audit names it
};
inline constexpr Kind kKinds[] = {{"invoices", "invoice_lines", "invoice_id", "purchase invoice"},
                                  {"sales", "sale_lines", "sale_id", "sales invoice"},
                                  {"purchases", "purchase_lines", "purchase_id", "purchase"}};

// Texts by what they hold: names and numbers (short, no direction controls) and notes.
struct Text {
  const char* table;
  const char* column;
  bool name;
};
inline constexpr Text kTexts[] = {
    {"invoices", "invoice_no", true},     {"invoices", "order_no", true},       {"invoices", "description", false},
    {"sales", "invoice_no", true},        {"sales", "order_no", true},          {"sales", "description", false},
    {"purchases", "invoice_no", true},    {"purchases", "order_no", true},      {"purchases", "description", false},
    {"invoice_lines", "product_name", true}, {"invoice_lines", "description", false},
    {"sale_lines", "product_name", true},    {"sale_lines", "description", false},
    {"purchase_lines", "product_name", true}, {"purchase_lines", "description", false},
    {"receipts", "invoice_no", true},     {"receipts", "description", false},
    {"receipt_checks", "check_no", true}, {"receipt_checks", "bank", true},     {"receipt_checks", "endorsed_to", true},
    {"receipt_checks", "note", false},    {"receipt_checks", "sayad_id", true}, {"receipt_checks", "drawer", true},
    {"payments", "description", false},   {"payment_checks", "check_no", true},
    {"payment_checks", "bank", true},     {"payment_checks", "note", false}};

// Each amount column, with the table a line of the audit names.
struct Amount {
  const char* table;
  const char* column;
};
inline constexpr Amount kAmounts[] = {
    {"invoices", "total_amount"},     {"sales", "total_amount"},       {"purchases", "total_amount"},
    {"invoice_lines", "unit_price"},  {"invoice_lines", "line_total"}, {"sale_lines", "unit_price"},
    {"sale_lines", "line_total"},     {"purchase_lines", "unit_price"}, {"purchase_lines", "line_total"},
    {"receipts", "total_amount"},     {"receipts", "cash_amount"},     {"receipts", "non_cash_amount"},
    {"receipt_checks", "amount"},     {"payments", "total_amount"},    {"payments", "cash_amount"},
    {"payments", "non_cash_amount"},  {"payment_checks", "amount"}};

}  // namespace detail

inline const std::vector<Finding>& findings() {
  using namespace detail;
  static const std::vector<Finding> all = [] {
    std::vector<Finding> f;
    f.push_back({"SELECT r.id, " + dbl("r.sale_id") + ", " + kNone + " FROM receipts r LEFT JOIN sales s ON s.id = r.sale_id"
                 " WHERE r.sale_id IS NOT NULL AND s.id IS NULL ORDER BY r.id",
                 "receipt %lld names sales invoice %.0f, which does not exist"});
    for (const Kind& k : kKinds) {
      const std::string t = k.table, l = k.lines, o = k.owner, n = k.name;
      f.push_back({"SELECT i.id, " + dbl("i.total_amount") + ", " + sumOf("l.line_total") + " FROM " + t +
                       " i LEFT JOIN " + l + " l ON l." + o + " = i.id GROUP BY i.id, i.total_amount HAVING " +
                       dbl("i.total_amount") + " <> " + sumOf("l.line_total") + " ORDER BY i.id",
                   n + " %lld: total %.0f, but its lines add up to %.0f"});
      f.push_back({"SELECT " + o + ", " + dbl("line_total") + ", " + dbl("quantity * unit_price") + " FROM " + l +
                       " WHERE 2 * abs(" + dbl("quantity") + " * unit_price - line_total) > unit_price + 1 ORDER BY id",
                   n + " %lld: a line's total %.0f is not its quantity times its price, %.0f"});
      f.push_back({"SELECT 0, s, n FROM (SELECT " + sumOf("total_amount") + " AS s, " + dbl("count(*)") +
                       " AS n FROM " + t + ") a WHERE s > 9007199254740991",
                   "%lld: the " + n + "s' totals add up to %.0f (of %.0f records), past 2^53 - 1"});
      // VAT (vat.h). The rule is worked out in whole numbers only where its parts are in their
      // bounds (a CASE, so no engine multiplies figures planted past them); the rest are the
      // bounds' own findings.
      f.push_back({"SELECT " + o + ", " + dbl("discount") + ", " + dbl("line_total") + " FROM " + l +
                       " WHERE discount < 0 OR discount > line_total ORDER BY id",
                   n + " %lld: a line's discount %.0f is outside 0 to its amount %.0f"});
      f.push_back({"SELECT " + o + ", " + dbl("vat_rate") + ", " + dbl("100") + " FROM " + l +
                       " WHERE vat_rate < 0 OR vat_rate > 100 ORDER BY id",
                   n + " %lld: a line's VAT rate %.0f is outside 0 to %.0f"});
      const std::string rule = "CASE WHEN discount >= 0 AND discount <= line_total AND line_total <= 1000000000000000"
                               " AND vat_rate >= 0 AND vat_rate <= 100"
                               " THEN ((line_total - discount) * vat_rate + 50) / 100 ELSE vat_amount END";
      f.push_back({"SELECT " + o + ", " + dbl("vat_amount") + ", " + dbl(rule) + " FROM " + l + " WHERE vat_amount <> " +
                       rule + " ORDER BY id",
                   n + " %lld: a line's VAT %.0f is not its rate of the amount after discount, %.0f"});
      const std::string sums = "(SELECT " + o + " AS owner, " + sumOf("discount") + " AS d, " + sumOf("vat_amount") +
                               " AS v FROM " + l + " GROUP BY " + o + ") s";
      f.push_back({"SELECT i.id, " + dbl("i.discount_total") + ", coalesce(s.d, 0) FROM " + t + " i LEFT JOIN " + sums +
                       " ON s.owner = i.id WHERE " + dbl("i.discount_total") + " <> coalesce(s.d, 0) ORDER BY i.id",
                   n + " %lld: discounts %.0f, but its lines' add up to %.0f"});
      f.push_back({"SELECT i.id, " + dbl("i.vat_total") + ", coalesce(s.v, 0) FROM " + t + " i LEFT JOIN " + sums +
                       " ON s.owner = i.id WHERE " + dbl("i.vat_total") + " <> coalesce(s.v, 0) ORDER BY i.id",
                   n + " %lld: VAT %.0f, but its lines' add up to %.0f"});
      const std::string due = dbl("total_amount") + " - " + dbl("discount_total") + " + " + dbl("vat_total");
      f.push_back({"SELECT id, " + dbl("payable") + ", " + due + " FROM " + t + " WHERE " + dbl("payable") + " <> " + due +
                       " ORDER BY id",
                   n + " %lld: payable %.0f, but its total less discounts plus VAT is %.0f"});
      f.push_back({"SELECT 0, s, n FROM (SELECT " + sumOf("payable") + " AS s, " + dbl("count(*)") + " AS n FROM " + t +
                       ") a WHERE s > 9007199254740991",
                   "%lld: the " + n + "s' payables add up to %.0f (of %.0f records), past 2^53 - 1"});
    }
    const std::string cheques = "(SELECT receipt_id, " + sumOf("amount") + " AS s, count(*) AS n FROM receipt_checks"
                                " GROUP BY receipt_id) c";
    f.push_back({"SELECT r.id, " + dbl("r.non_cash_amount") + ", coalesce(c.s, 0) FROM receipts r LEFT JOIN " + cheques +
                     " ON c.receipt_id = r.id WHERE " + dbl("r.non_cash_amount") + " <> coalesce(c.s, 0) ORDER BY r.id",
                 "receipt %lld: non-cash amount %.0f, but its cheques add up to %.0f"});
    f.push_back({"SELECT r.id, " + dbl("r.total_amount") + ", " + dbl("r.cash_amount") + " + coalesce(c.s, 0) FROM receipts r"
                     " LEFT JOIN " + cheques + " ON c.receipt_id = r.id WHERE " + dbl("r.total_amount") + " <> " +
                     dbl("r.cash_amount") + " + coalesce(c.s, 0) ORDER BY r.id",
                 "receipt %lld: total %.0f, but its cash and cheques add up to %.0f"});
    f.push_back({"SELECT id, " + dbl("cash_amount") + ", " + dbl("total_amount") +
                     " FROM receipts WHERE cash_amount > total_amount ORDER BY id",
                 "receipt %lld: cash %.0f is above its total %.0f"});
    f.push_back({"SELECT r.id, " + dbl("c.n") + ", " + kNone + " FROM receipts r JOIN " + cheques +
                     " ON c.receipt_id = r.id WHERE NOT r.is_non_cash ORDER BY r.id",
                 "receipt %lld is cash but holds %.0f cheques"});
    f.push_back({"SELECT id, " + kNone + ", " + kNone + " FROM receipts WHERE total_amount = 0 ORDER BY id",
                 "receipt %lld: its total is 0%.0s%.0s"});
    // What a sales invoice's receipts took counts their cash and their cheques but those put back.
    std::string putBack;
    for (const cheques::Status& st : cheques::statuses())
      if (st.counts == cheques::Counts::Bounced) putBack += (putBack.empty() ? "'" : ", '") + std::string(st.code) + "'";
    const std::string took = "coalesce(m.s, 0) + coalesce(k.s, 0)";
    f.push_back({"SELECT s.id, " + dbl("s.payable") + ", " + took + " FROM sales s LEFT JOIN (SELECT sale_id, " +
                     sumOf("cash_amount") + " AS s FROM receipts WHERE sale_id IS NOT NULL GROUP BY sale_id) m ON m.sale_id = s.id"
                     " LEFT JOIN (SELECT r.sale_id, " + sumOf("c.amount") + " AS s FROM receipt_checks c JOIN receipts r"
                     " ON r.id = c.receipt_id WHERE c.status NOT IN (" + putBack + ") GROUP BY r.sale_id) k ON k.sale_id = s.id"
                     " WHERE " + took + " > " + dbl("s.payable") + " ORDER BY s.id",
                 "sales invoice %lld: owes %.0f, but its receipts took %.0f"});
    f.push_back({"SELECT sale_id, " + sumOf("total_amount") + ", " + dbl("count(*)") +
                     " FROM receipts WHERE sale_id IS NOT NULL GROUP BY sale_id HAVING " + sumOf("total_amount") +
                     " > 9007199254740991 ORDER BY sale_id",
                 "sales invoice %lld: its receipts add up to %.0f (%.0f receipts), past 2^53 - 1"});
    f.push_back({"SELECT 0, s, n FROM (SELECT " + sumOf("total_amount") + " AS s, " + dbl("count(*)") +
                     " AS n FROM receipts) a WHERE s > 9007199254740991",
                 "%lld: the receipts' totals add up to %.0f (of %.0f records), past 2^53 - 1"});
    for (const Amount& a : kAmounts) {
      const std::string c = a.column;
      f.push_back({std::string("SELECT id, ") + dbl(c) + ", " + kNone + " FROM " + a.table + " WHERE " + c + " < 0 OR " + c +
                       " > 1000000000000000 ORDER BY id",
                   std::string(a.table) + " %lld: " + c + " %.0f is outside 0 to 10^15"});
    }
    // Direction controls, U+202A..U+202E and U+2066..U+2069, as text on both engines.
    static const char* kControls[] = {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E",
                                      "\u2066", "\u2067", "\u2068", "\u2069"};
    for (const Text& t : kTexts) {
      const std::string c = t.column;
      const int most = t.name ? 200 : 4000;
      f.push_back({std::string("SELECT id, ") + dbl("length(" + c + ")") + ", " + dbl(std::to_string(most)) +
                       " FROM " + t.table + " WHERE length(" + c + ") > " + std::to_string(most) + " ORDER BY id",
                   std::string(t.table) + " %lld: " + c + " holds %.0f characters, more than %.0f"});
      if (!t.name) continue;
      std::string any;
      for (const char* ctl : kControls) any += (any.empty() ? "" : " OR ") + c + " LIKE '%" + ctl + "%'";
      f.push_back({"SELECT id, " + kNone + ", " + kNone + " FROM " + t.table + " WHERE " + any + " ORDER BY id",
                   std::string(t.table) + " %lld: " + c + " holds a direction control%.0s%.0s"});
    }
    f.push_back({"SELECT id, " + kNone + ", " + kNone + " FROM receipt_checks WHERE status NOT IN ('in_hand', 'deposited', 'cleared',"
                 " 'bounced', 'endorsed', 'returned') ORDER BY id",
                 "cheque %lld: a status outside the table%.0s%.0s"});
    // Payments (payments.h): their sums, their cheques' statuses and Sayad ids, and no purchase
    // invoice paid past what it owes.
    const std::string issued = "(SELECT payment_id, " + sumOf("amount") + " AS s FROM payment_checks GROUP BY payment_id) c";
    f.push_back({"SELECT p.id, " + dbl("p.non_cash_amount") + ", coalesce(c.s, 0) FROM payments p LEFT JOIN " + issued +
                     " ON c.payment_id = p.id WHERE " + dbl("p.non_cash_amount") + " <> coalesce(c.s, 0) ORDER BY p.id",
                 "payment %lld: non-cash amount %.0f, but its cheques add up to %.0f"});
    f.push_back({"SELECT p.id, " + dbl("p.total_amount") + ", " + dbl("p.cash_amount") + " + coalesce(c.s, 0) FROM payments p"
                     " LEFT JOIN " + issued + " ON c.payment_id = p.id WHERE " + dbl("p.total_amount") + " <> " +
                     dbl("p.cash_amount") + " + coalesce(c.s, 0) ORDER BY p.id",
                 "payment %lld: total %.0f, but its cash and cheques add up to %.0f"});
    f.push_back({"SELECT id, " + kNone + ", " + kNone + " FROM payment_checks WHERE status NOT IN ('issued', 'cleared',"
                 " 'bounced', 'voided') ORDER BY id",
                 "issued cheque %lld: a status outside the table%.0s%.0s"});
    f.push_back({"SELECT id, " + dbl("length(sayad_id)") + ", " + kNone + " FROM payment_checks WHERE sayad_id <> '' AND"
                 " (length(sayad_id) <> 16 OR " + "replace(replace(replace(replace(replace(replace(replace(replace(replace("
                 "replace(sayad_id, '0', ''), '1', ''), '2', ''), '3', ''), '4', ''), '5', ''), '6', ''), '7', ''), '8', ''),"
                 " '9', '') <> '') ORDER BY id",
                 "issued cheque %lld: a Sayad id that is not 16 digits%.0s%.0s"});
    const std::string paid = "(SELECT p.invoice_id, " + sumOf("p.cash_amount") + " + coalesce(sum(ch.s), 0) AS s FROM payments p"
                             " LEFT JOIN (SELECT payment_id, " + sumOf("amount") + " AS s FROM payment_checks WHERE status IN"
                             " ('issued', 'cleared') GROUP BY payment_id) ch ON ch.payment_id = p.id GROUP BY p.invoice_id) q";
    f.push_back({"SELECT i.id, " + dbl("i.payable") + ", q.s FROM invoices i JOIN " + paid + " ON q.invoice_id = i.id WHERE q.s > " +
                     dbl("i.payable") + " ORDER BY i.id",
                 "purchase invoice %lld: owes %.0f, but its payments have paid %.0f"});
    return f;
  }();
  return all;
}

// Runs every finding through `run(query)`, which returns rows (see record_text.h), and the
// checks a query cannot say: an endorsed cheque's payee that draws nothing, a status date
// before its receipt's date.
template <class Run>
std::vector<std::string> auditLedger(Run&& run) {
  std::vector<std::string> out;
  char line[400];
  for (const Finding& f : findings()) {
    auto rows = run(f.query.c_str());
    while (rows.step()) {
      if (f.format.find("%.0s") != std::string::npos)
        std::snprintf(line, sizeof line, f.format.c_str(), static_cast<long long>(rows.integer(0)), "", "");
      else
        std::snprintf(line, sizeof line, f.format.c_str(), static_cast<long long>(rows.integer(0)), rows.real(1),
                      rows.real(2));
      out.emplace_back(line);
    }
  }
  auto payees = run("SELECT id, endorsed_to FROM receipt_checks WHERE status = 'endorsed' ORDER BY id");
  while (payees.step())
    if (!cheques::drawsSomething(payees.textView(1))) {
      std::snprintf(line, sizeof line, "cheque %lld is endorsed to nobody visible",
                    static_cast<long long>(payees.integer(0)));
      out.emplace_back(line);
    }
  auto sayads = run("SELECT id, sayad_id FROM receipt_checks WHERE sayad_id <> '' ORDER BY id");
  while (sayads.step())
    if (!issued::isSayadId(sayads.textView(1)))
      out.push_back("cheque " + std::to_string(sayads.integer(0)) + ": Sayad id " + std::string(sayads.textView(1)) +
                    " is not 16 digits");
  auto dates = run("SELECT c.id, c.status_date, r.date FROM receipt_checks c JOIN receipts r ON r.id = c.receipt_id"
                   " WHERE c.status_date <> '' ORDER BY c.id");
  while (dates.step())
    if (cheques::jalaliBefore(dates.textView(1), dates.textView(2)))
      out.push_back("cheque " + std::to_string(dates.integer(0)) + ": status date " + dates.text(1) +
                    " is before its receipt's date " + dates.text(2));
  return out;
}

}  // namespace tarnel::server::audit
