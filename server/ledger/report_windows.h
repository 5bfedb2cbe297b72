// get_report's lists in windows and its summary band's sums, read by the database for a period
// and the report's own filter: a record's number (its description when it has none) or its date
// holding the text, or the name of the party it names. Neither ever reads every record out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/cheques.h"
#include "ledger/list_window.h"
#include "ledger/record_text.h"
#include "ledger/windows.h"

namespace tarnel::server::windows {

// A statement's WHERE clause and the texts it binds, $1 on, in order.
struct Conditions {
  std::string where;
  std::vector<std::string> params;

  std::string next(std::string value) {
    params.push_back(std::move(value));
    return "$" + std::to_string(params.size());
  }
  void add(const std::string& condition) { where += (where.empty() ? " WHERE " : " AND ") + condition; }
  template <class St>
  void bind(St& st) const {
    for (const std::string& p : params) st.add(p);
  }
};

// The dialect's search clause (its marks $1 and $2) with the marks `first` and `first + 1`.
inline std::string renumbered(std::string_view clause, std::size_t first) {
  std::string out;
  for (std::size_t i = 0; i < clause.size(); ++i) {
    if (clause[i] == '$' && i + 1 < clause.size() && (clause[i + 1] == '1' || clause[i + 1] == '2')) {
      out += '$' + std::to_string(first + (clause[i + 1] - '1'));
      ++i;
    } else {
      out += clause[i];
    }
  }
  return out;
}

// "ids IN (…)" of the rows of `search` holding `needle`: trigrams where there are some.
template <class Books>
std::string searched(Conditions& c, std::string_view search, const std::string& needle) {
  const std::size_t first = c.params.size() + 1;
  c.next(Books::kSearchByPhrase ? phrase(needle) : containsPattern(needle));
  c.next(needle);
  const bool few = isShort(needle);
  return "SELECT " + std::string(Books::kSearchId) + " FROM " + (few ? Books::shortSearchTable(search) : std::string(search)) +
         " WHERE " + renumbered(few ? Books::kShortSearchMatch : Books::kSearchMatch, first);
}

// The parties whose name holds `needle`, as the page folds a name: " IN (…)" of their ids, or
// empty when there are none (a number or a date rarely names a party).
template <class Books, class Session>
std::string partiesNamed(Session& s, const std::string& needle) {
  Conditions c;
  const std::string inSearch = searched<Books>(c, "parties_search", needle);
  auto named = s.prepare("SELECT id FROM parties WHERE id IN (" + inSearch + ") AND " + Books::folded("name") + " LIKE " +
                         c.next(containsPattern(needle)) + " ESCAPE '\\'");
  c.bind(named);
  std::vector<std::int64_t> ids;
  while (named.step()) ids.push_back(named.integer(0));
  return ids.empty() ? "" : inList(ids);
}

// The report's period and filter over the table of `list`; `searchAlone` is the search's own
// statement of the ids when it alone decides (no party named, no period), so a count and a
// window by id are read from the search table without the records'.
struct ReportConditions : Conditions {
  std::string searchAlone;
};
template <class Books, class Session>
ReportConditions reportConditions(Session& s, WindowedList list, const std::string& filter, const std::string& from,
                                  const std::string& to) {
  const Listed& l = listed(list);
  ReportConditions c;
  if (!filter.empty()) {
    // One set of ids, not an OR of two tests: each part is then read through its own index.
    const std::string own = searched<Books>(c, l.search, filter);
    const std::string parties = l.partyNamed ? partiesNamed<Books>(s, filter) : "";
    c.add("id IN (" + own + (parties.empty() ? "" : " UNION SELECT id FROM " + std::string(l.table) + " WHERE party_id" + parties) + ")");
    if (parties.empty() && from.empty() && to.empty()) c.searchAlone = own;
  }
  // Compared as the date indexes order them (by code points on either engine).
  if (!from.empty()) c.add("date" + std::string(Books::kTextOrder) + " >= " + c.next(from));
  if (!to.empty()) c.add("date" + std::string(Books::kTextOrder) + " <= " + c.next(to));
  return c;
}

// A window of one of the report's lists: {"total":N,"rows":[…]}, each row as the report writes it.
template <class Books, class Session>
std::string reportAnswer(Session& s, WindowedList list, const ListWindow& w) {
  const Listed& l = listed(list);
  const std::string table(l.table);
  const ReportConditions c = reportConditions<Books>(s, list, w.filter, w.from, w.to);
  auto count = s.prepare(c.where.empty()              ? Books::countOf(table)
                         : !c.searchAlone.empty() ? "SELECT count(*) FROM (" + c.searchAlone + ") m"
                                                  : "SELECT count(*) FROM " + table + c.where);
  c.bind(count);
  count.step();
  const std::int64_t total = count.integer(0);

  const std::string dir = (w.column.empty() || w.descending) ? " DESC" : " ASC";
  const std::string order = w.column.empty() || w.column == "id"
                                ? "id" + dir
                                : w.column + (sortable(list, w.column)->text ? Books::kTextOrder : "") + dir + ", id" + dir;
  const std::size_t n = c.params.size();
  const bool byId = w.column.empty() || w.column == "id";
  const std::string page = " LIMIT $" + std::to_string(n + 1) + " OFFSET $" + std::to_string(n + 2);
  auto ids = s.prepare(byId && !c.searchAlone.empty() ? c.searchAlone + " ORDER BY " + Books::kSearchId + dir + page
                                                      : "SELECT id FROM " + table + c.where + " ORDER BY " + order + page);
  c.bind(ids);
  ids.add(w.limit).add(w.offset);
  std::vector<std::int64_t> inView;
  while (ids.step()) inView.push_back(ids.integer(0));
  const auto texts = recordTexts(s, list, inView);
  std::string out = "{\"total\":" + std::to_string(total) + ",\"rows\":[";
  for (std::size_t i = 0; i < inView.size(); ++i) {
    if (i) out += ',';
    out += texts.at(inView[i]);
  }
  return out + "]}";
}

// A sum the database made as a double (exact below 2^53, where every write keeps a kind's
// sums), as whole rials.
inline std::int64_t rials(double d) { return std::isfinite(d) ? static_cast<std::int64_t>(std::llround(d)) : 0; }

// The "YYYY/MM" of a date's first eight characters "YYYY/MM/", or "" when they are not a month's.
inline std::string monthOf(std::string_view head) {
  if (head.size() != 8 || head[4] != '/' || head[7] != '/') return "";
  for (std::size_t i : {0, 1, 2, 3, 5, 6})
    if (head[i] < '0' || head[i] > '9') return "";
  const int month = (head[5] - '0') * 10 + (head[6] - '0');
  return month >= 1 && month <= 12 ? std::string(head.substr(0, 7)) : "";
}

// get_report's sums: {"invoice":{count,total},"months":[{invoice,month,receipt,sale}],
// "receipt":{count,pending,received,share_darmik,share_zelmavi,total},"sale":{count,total}}:
// for each kind the records within the period that pass the filter (none of a kind not asked
// for); a receipt's received is its cash and its cheques cleared or endorsed, its pending the
// cheques in hand or deposited; a month is each kind's total of its records dated in it.
template <class Books, class Session>
std::string reportSums(Session& s, const ReportSumsIn& in) {
  struct Kind {
    std::string_view name;
    WindowedList list;
    std::int64_t count = 0, total = 0;
  };
  Kind kinds[] = {{"invoice", WindowedList::ReportInvoices}, {"receipt", WindowedList::ReportReceipts}, {"sale", WindowedList::Sales}};
  std::int64_t shareZelmavi = 0, shareDarmik = 0, received = 0, pending = 0;
  std::map<std::string, std::int64_t[3]> months;
  for (std::size_t k = 0; k < 3; ++k) {
    Kind& kind = kinds[k];
    if (!in.kind.empty() && in.kind != kind.name) continue;
    const std::string table(listed(kind.list).table);
    const bool receipts = kind.list == WindowedList::ReportReceipts;
    const Conditions c = reportConditions<Books>(s, kind.list, in.filter, in.from, in.to);
    const auto sum = [](const char* column) { return std::string(", sum(CAST(") + column + " AS DOUBLE PRECISION))"; };
    // By day, as the date index holds them (its own covering index read straight through), each
    // day's figures then added to its month and to the kind's.
    auto byDay = s.prepare("SELECT date, count(*)" + sum("total_amount") +
                           (receipts ? sum("share_zelmavi") + sum("share_darmik") + sum("cash_amount") : "") + " FROM " + table +
                           c.where + " GROUP BY date");
    c.bind(byDay);
    std::string lastMonth;
    std::int64_t* monthTotals = nullptr;
    while (byDay.step()) {
      const std::int64_t total = rials(byDay.real(2));
      kind.count += byDay.integer(1);
      kind.total += total;
      if (receipts) {
        shareZelmavi += rials(byDay.real(3));
        shareDarmik += rials(byDay.real(4));
        received += rials(byDay.real(5));
      }
      const std::string_view date = byDay.textView(0);
      const std::string month = monthOf(date.substr(0, std::min<std::size_t>(8, date.size())));
      if (month.empty()) continue;
      if (month != lastMonth) {
        auto [at, added] = months.try_emplace(month);
        if (added) at->second[0] = at->second[1] = at->second[2] = 0;
        monthTotals = at->second;
        lastMonth = month;
      }
      monthTotals[k] += total;
    }
    if (receipts) {
      auto cheques = s.prepare("SELECT status, sum(CAST(amount AS DOUBLE PRECISION)) FROM receipt_checks WHERE receipt_id IN (SELECT id FROM receipts" +
                               c.where + ") GROUP BY status");
      c.bind(cheques);
      while (cheques.step()) {
        const cheques::Status* st = cheques::findStatus(cheques.textView(0));
        if (!st || st->counts == cheques::Counts::Bounced) continue;  // neither received nor pending
        (st->counts == cheques::Counts::Cleared ? received : pending) += rials(cheques.real(1));
      }
    }
  }
  std::string out;
  {
    records::ObjectText o(out);
    auto plain = [&](const Kind& kind) {
      records::ObjectText ko(o.key(kind.name));
      ko.integer("count", kind.count);
      ko.integer("total", kind.total);
    };
    plain(kinds[0]);
    std::string& m = o.key("months");
    m += '[';
    bool first = true;
    for (const auto& [month, totals] : months) {
      if (!first) m += ',';
      first = false;
      records::ObjectText mo(m);
      mo.integer("invoice", totals[0]);
      mo.text("month", month);
      mo.integer("receipt", totals[1]);
      mo.integer("sale", totals[2]);
    }
    m += ']';
    {
      records::ObjectText r(o.key("receipt"));
      r.integer("count", kinds[1].count);
      r.integer("pending", pending);
      r.integer("received", received);
      r.integer("share_darmik", shareDarmik);
      r.integer("share_zelmavi", shareZelmavi);
      r.integer("total", kinds[1].total);
    }
    plain(kinds[2]);
  }
  return out;
}

}  // namespace tarnel::server::windows
