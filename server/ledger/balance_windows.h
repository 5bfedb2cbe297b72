// Windows of the balances: what each sales invoice has received (kept per sale in
// sale_balances by the migration's triggers, so any of its columns is sorted by an index) and
// each party's balance, cheques in hand and purchases (kept per party in party_balances the same
// way), its ages worked out from its sales of the last 90 days alone.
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
  auto count = s.prepare(matching.empty() ? Books::countOf("sales") : "SELECT count(*) FROM (" + matching + ") m");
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

// The first day of the debts at most `days` old on `today` (a checked Jalali date): the sales
// dated on or after it, later ones too, are of that age or younger.
inline std::string ageCutoff(const std::string& today, int days) {
  const std::int64_t target = parties::dayNumber(today) - days;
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

// The sums a party balances' window may be sorted by, per party, from its kept sums
// (party_balances) and, for what is owed beyond 30 days, its younger sales' balances.
inline std::string partySum(std::string_view column, const std::string& youngFrom, std::string_view textOrder) {
  if (column == "balance") return "(pb.receivable - pb.payable)";
  if (column == "cheques_in_hand") return "pb.in_hand";
  if (column == "receivable") return "pb.receivable";
  if (column == "payable") return "pb.payable";
  if (column == "overdue")
    return "(pb.receivable - coalesce((SELECT sum(CAST(b.remainder AS DOUBLE PRECISION)) FROM sale_balances b"
           " WHERE b.party_id = p.id AND b.date" + std::string(textOrder) + " >= " + youngFrom + "), 0))";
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
  auto count = s.prepare(c.where.empty() ? Books::countOf("parties") : "SELECT count(*) FROM parties p" + c.where);
  c.bind(count);
  count.step();
  const std::int64_t total = count.integer(0);

  const std::string dir = (w.column.empty() ? false : w.descending) ? " DESC" : " ASC";
  const std::string young = ageCutoff(today, 30), older = ageCutoff(today, 60), oldest = ageCutoff(today, 90);
  std::string order = "p.id" + dir;
  Conditions sorted = c;
  if (const std::string sum = partySum(w.column, w.column == "overdue" ? sorted.next(young) : "", Books::kTextOrder); !sum.empty())
    order = "coalesce(" + sum + ", 0)" + dir + ", p.id" + dir;
  else if (!w.column.empty() && w.column != "party_id")
    order = "p." + w.column + Books::kTextOrder + dir + ", p.id" + dir;
  const std::size_t n = sorted.params.size();
  auto ids = s.prepare("SELECT p.id FROM parties p LEFT JOIN party_balances pb ON pb.party_id = p.id" + sorted.where +
                       " ORDER BY " + order + " LIMIT $" + std::to_string(n + 1) + " OFFSET $" + std::to_string(n + 2));
  sorted.bind(ids);
  ids.add(w.limit).add(w.offset);
  std::vector<std::int64_t> inView;
  while (ids.step()) inView.push_back(ids.integer(0));
  if (inView.empty()) return "{\"total\":" + std::to_string(total) + ",\"rows\":[]}";

  // The parties in view: their kept sums, and their sales of the three younger ages by date.
  const std::string in = inList(inView);
  struct Ages {
    std::int64_t young = 0, older = 0, oldest = 0;
  };
  std::unordered_map<std::int64_t, Ages> ages;
  // Compared as the index orders the dates (by code points on either engine).
  const std::string date = "date" + std::string(Books::kTextOrder);
  auto byAge = s.prepare(
      "SELECT party_id, sum(CASE WHEN " + date + " >= $1 THEN CAST(remainder AS DOUBLE PRECISION) ELSE 0 END),"
      " sum(CASE WHEN " + date + " >= $2 AND " + date + " < $1 THEN CAST(remainder AS DOUBLE PRECISION) ELSE 0 END),"
      " sum(CASE WHEN " + date + " < $2 THEN CAST(remainder AS DOUBLE PRECISION) ELSE 0 END)"
      " FROM sale_balances WHERE party_id" + in + " AND " + date + " >= $3 GROUP BY party_id");
  byAge.add(young).add(older).add(oldest);
  while (byAge.step()) ages[byAge.integer(0)] = {rials(byAge.real(1)), rials(byAge.real(2)), rials(byAge.real(3))};
  std::unordered_map<std::int64_t, std::string> texts;
  auto rows = s.prepare(
      "SELECT p.id, p.name, p.kind, p.phone, coalesce(pb.receivable, 0), coalesce(pb.in_hand, 0), coalesce(pb.payable, 0)"
      " FROM parties p LEFT JOIN party_balances pb ON pb.party_id = p.id WHERE p.id" + in);
  while (rows.step()) {
    const std::int64_t id = rows.integer(0), receivable = rials(rows.real(4)), payable = rials(rows.real(6));
    const Ages a = ages[id];
    records::ObjectText r(texts[id]);
    // Written as list_party_balances writes each party.
    r.integer("balance", receivable - payable);
    r.integer("cheques_in_hand", rials(rows.real(5)));
    r.text("kind", rows.textView(2));
    r.text("name", rows.textView(1));
    r.integer("overdue_0_30", a.young);
    r.integer("overdue_31_60", a.older);
    r.integer("overdue_61_90", a.oldest);
    r.integer("overdue_over_90", receivable - a.young - a.older - a.oldest);
    r.integer("party_id", id);
    r.integer("payable", payable);
    r.text("phone", rows.textView(3));
    r.integer("receivable", receivable);
  }
  std::string out = "{\"total\":" + std::to_string(total) + ",\"rows\":[";
  for (std::size_t i = 0; i < inView.size(); ++i) {
    if (i) out += ',';
    out += texts.at(inView[i]);
  }
  return out + "]}";
}

}  // namespace tarnel::server::windows
