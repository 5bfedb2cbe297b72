// Windows of the balances: what each sales invoice has received (kept per sale in
// sale_balances by the migration's triggers, so any of its columns is sorted by an index) and
// each party's balance and ages, worked out for the parties in view alone, or summed for every
// matching party by the database when the window is sorted by one of those sums.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ledger/cheques.h"
#include "ledger/parties.h"
#include "ledger/record_text.h"
#include "ledger/report_windows.h"
#include "ledger/windows.h"

namespace tarnel::server::windows {

// The columns of sale_balances a window may be sorted by; the others are the sales invoice's own.
inline bool ofSaleBalance(std::string_view column) {
  return column == "cash" || column == "cleared" || column == "pending" || column == "bounced" || column == "remainder";
}

template <class Books, class Session>
std::string saleBalancesAnswer(Session& s, const ListWindow& w) {
  Conditions c;
  std::string matching;
  if (!w.filter.empty()) matching = searched<Books>(c, "sale_balances_search", w.filter);
  auto count = s.prepare(matching.empty() ? std::string("SELECT count(*) FROM sales") : "SELECT count(*) FROM (" + matching + ") m");
  c.bind(count);
  count.step();
  const std::int64_t total = count.integer(0);

  const bool own = w.column.empty() || w.column == "sale_id";
  const std::string dir = (w.column.empty() || w.descending) ? " DESC" : " ASC";
  const bool balance = !own && ofSaleBalance(w.column);
  const std::string table = balance ? "sale_balances" : "sales";
  const std::string id = balance ? "sale_id" : "id";
  const std::string order = own ? id + dir : w.column + (sortable(WindowedList::SaleBalances, w.column)->text ? Books::kTextOrder : "") + dir + ", " + id + dir;
  const std::size_t n = c.params.size();
  auto ids = s.prepare("SELECT " + id + " FROM " + table + (matching.empty() ? "" : " WHERE " + id + " IN (" + matching + ")") +
                       " ORDER BY " + order + " LIMIT $" + std::to_string(n + 1) + " OFFSET $" + std::to_string(n + 2));
  c.bind(ids);
  ids.add(w.limit).add(w.offset);
  std::vector<std::int64_t> inView;
  while (ids.step()) inView.push_back(ids.integer(0));

  // Each row as list_sale_balances writes it.
  std::unordered_map<std::int64_t, std::string> texts;
  if (!inView.empty()) {
    auto rows = s.prepare(
        "SELECT s.id, s.invoice_no, s.date, s.description, s.total_amount, s.payable, b.cash, b.cleared, b.pending, b.bounced,"
        " b.remainder FROM sales s JOIN sale_balances b ON b.sale_id = s.id WHERE s.id" +
        inList(inView));
    while (rows.step()) {
      std::string& t = texts[rows.integer(0)];
      records::ObjectText o(t);
      o.integer("bounced", rows.integer(9));
      o.integer("cash", rows.integer(6));
      o.integer("cleared", rows.integer(7));
      o.text("date", rows.textView(2));
      o.text("description", rows.textView(3));
      o.text("invoice_no", rows.textView(1));
      o.integer("payable", rows.integer(5));
      o.integer("pending", rows.integer(8));
      o.integer("remainder", rows.integer(10));
      o.integer("sale_id", rows.integer(0));
      o.integer("total_amount", rows.integer(4));
    }
  }
  std::string out = "{\"total\":" + std::to_string(total) + ",\"rows\":[";
  for (std::size_t i = 0; i < inView.size(); ++i) {
    if (i) out += ',';
    out += texts.at(inView[i]);
  }
  return out + "]}";
}

// The first day whose debts are more than 30 days old on `today` (a checked Jalali date) is
// the day before this one: the 0–30 age holds the sales dated on or after it.
inline std::string ageCutoff(const std::string& today) {
  const std::int64_t target = parties::dayNumber(today) - 30;
  const int year = std::stoi(today.substr(0, today.find('/')));
  for (int y : {year - 1, year}) {
    char first[24], next[24];
    std::snprintf(first, sizeof first, "%04d/01/01", y);
    std::snprintf(next, sizeof next, "%04d/01/01", y + 1);
    const std::int64_t start = parties::dayNumber(first), end = parties::dayNumber(next);
    if (target < start || target >= end) continue;
    const std::int64_t day = target - start;  // 0-based day of the year
    const std::int64_t month = day < 186 ? day / 31 + 1 : 7 + (day - 186) / 30;
    const std::int64_t dom = day < 186 ? day % 31 + 1 : (day - 186) % 30 + 1;
    char out[24];
    std::snprintf(out, sizeof out, "%04d/%02d/%02d", y, static_cast<int>(month), static_cast<int>(dom));
    return out;
  }
  return today;
}

// The sums a party balances' window may be sorted by, per party.
inline std::string partySum(std::string_view column) {
  if (column == "balance") return "coalesce(a.receivable, 0) - coalesce(i.payable, 0)";
  if (column == "cheques_in_hand") return "coalesce(a.in_hand, 0)";
  if (column == "receivable") return "coalesce(a.receivable, 0)";
  if (column == "payable") return "coalesce(i.payable, 0)";
  if (column == "overdue") return "coalesce(a.overdue, 0)";
  return "";
}

template <class Books, class Session>
std::string partyBalancesAnswer(Session& s, const ListWindow& w, const std::string& today) {
  Conditions c;
  // As the page filters the balances: the name or the phone holding the text.
  if (!w.filter.empty()) {
    const std::string inSearch = searched<Books>(c, "parties_search", w.filter);
    const std::string pattern = c.next(containsPattern(w.filter));
    c.add("p.id IN (" + inSearch + ") AND (" + Books::folded("p.name") + " LIKE " + pattern + " ESCAPE '\\' OR " +
          Books::folded("p.phone") + " LIKE " + pattern + " ESCAPE '\\')");
  }
  auto count = s.prepare("SELECT count(*) FROM parties p" + c.where);
  c.bind(count);
  count.step();
  const std::int64_t total = count.integer(0);

  const std::string dir = (w.column.empty() ? false : w.descending) ? " DESC" : " ASC";
  const std::string bySum = partySum(w.column);
  std::string from = " FROM parties p";
  std::string order = "p.id" + dir;
  if (!bySum.empty()) {
    // Every matching party's sum, made by the database from each sale's kept balance; as
    // doubles (exact below 2^53, where every write keeps them), so no engine's sum overflows.
    auto sum = [](const std::string& e) { return "sum(CAST(" + e + " AS DOUBLE PRECISION))"; };
    from += " LEFT JOIN (SELECT s.party_id, " + sum("b.remainder") + " AS receivable, " + sum("b.pending") + " AS in_hand, " +
            sum("CASE WHEN s.date < " + c.next(ageCutoff(today)) + " THEN b.remainder ELSE 0 END") + " AS overdue"
            " FROM sales s JOIN sale_balances b ON b.sale_id = s.id WHERE s.party_id IS NOT NULL GROUP BY s.party_id) a"
            " ON a.party_id = p.id"
            " LEFT JOIN (SELECT party_id, " + sum("payable") + " AS payable FROM invoices WHERE party_id IS NOT NULL GROUP BY party_id) i"
            " ON i.party_id = p.id";
    order = bySum + dir + ", p.id" + dir;
  } else if (!w.column.empty() && w.column != "party_id") {
    order = "p." + w.column + Books::kTextOrder + dir + ", p.id" + dir;
  }
  const std::size_t n = c.params.size();
  auto ids = s.prepare("SELECT p.id" + from + c.where + " ORDER BY " + order + " LIMIT $" + std::to_string(n + 1) +
                       " OFFSET $" + std::to_string(n + 2));
  c.bind(ids);
  ids.add(w.limit).add(w.offset);
  std::vector<std::int64_t> inView;
  while (ids.step()) inView.push_back(ids.integer(0));
  if (inView.empty()) return "{\"total\":" + std::to_string(total) + ",\"rows\":[]}";

  // The parties in view worked out as list_party_balances works out every one, in the window's order.
  const std::string in = inList(inView);
  std::string inOrder = " ORDER BY CASE id";
  for (std::size_t i = 0; i < inView.size(); ++i) inOrder += " WHEN " + std::to_string(inView[i]) + " THEN " + std::to_string(i);
  inOrder += " END";
  auto partyRows = s.prepare("SELECT id, name, kind, phone FROM parties WHERE id" + in + inOrder);
  auto sales = s.prepare("SELECT id, party_id, date, payable FROM sales WHERE party_id" + in + " ORDER BY id DESC");
  const std::string theirSales = "(SELECT id FROM sales WHERE party_id" + in + ")";
  auto cash = s.prepare("SELECT sale_id, sum(CAST(cash_amount AS DOUBLE PRECISION)) FROM receipts WHERE sale_id IN " + theirSales +
                        " GROUP BY sale_id ORDER BY sale_id DESC");
  auto cheques = s.prepare(
      "SELECT r.sale_id, c.status, sum(CAST(c.amount AS DOUBLE PRECISION)) FROM receipt_checks c"
      " JOIN receipts r ON r.id = c.receipt_id WHERE r.sale_id IN " + theirSales +
      " GROUP BY r.sale_id, c.status ORDER BY r.sale_id DESC");
  auto purchases = s.prepare("SELECT party_id, CAST(sum(payable) AS bigint) FROM invoices WHERE party_id" + in + " GROUP BY party_id");
  return "{\"total\":" + std::to_string(total) + ",\"rows\":" +
         parties::balancesText(today, partyRows, sales, cash, cheques, purchases) + "}";
}

}  // namespace tarnel::server::windows
