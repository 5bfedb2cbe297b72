// A list's window read by the database: the matching rows counted, and only those in view read,
// through the search tables the migrations keep in step with every write (triggers) and the
// indexes on each sortable column with id.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ledger/columns.h"
#include "ledger/list_window.h"
#include "ledger/money_in.h"
#include "ledger/parties.h"
#include "ledger/record_text.h"

namespace tarnel::server::windows {

struct Listed {
  WindowedList list;
  std::string_view table;
  std::string_view search;  // the table of its rows' filter texts, by id
  struct Sortable {
    std::string_view name;
    bool text = false;  // compared by code points on either engine
  };
  std::array<Sortable, 10> sortable;  // columns a window may be sorted by (with id)
  bool oldestFirst = false;           // the whole list's own order: by id, up (parties) or down
  bool partyNamed = false;            // the report's filter also finds its rows by their party's name
  std::string_view id = "id";         // the key of a row's record
};

inline constexpr Listed kListed[] = {
    {WindowedList::Invoices, "invoices", "invoices_search", {{{"invoice_no", true}, {"date", true}, {"order_no", true}, {"total_amount"}}}},
    {WindowedList::Receipts, "receipts", "receipts_search",
     {{{"date", true}, {"total_amount"}, {"cash_amount"}, {"non_cash_amount"}, {"share_zelmavi"}, {"share_darmik"}}}},
    {WindowedList::Sales, "sales", "sales_report_search", {{{"date", true}, {"total_amount"}, {"description", true}, {"invoice_no", true}}}, false, true},
    {WindowedList::Parties, "parties", "parties_search", {{{"name", true}, {"kind", true}, {"phone", true}}}, true},
    {WindowedList::ReportInvoices, "invoices", "invoices_report_search", {{{"invoice_no", true}, {"date", true}, {"order_no", true}, {"total_amount"}}}, false, true},
    {WindowedList::ReportReceipts, "receipts", "receipts_report_search",
     {{{"date", true}, {"total_amount"}, {"cash_amount"}, {"non_cash_amount"}, {"share_zelmavi"}, {"share_darmik"}}}},
    // The balances are worked out by ledger/balance_windows.h; the columns of sale_balances and
    // those summed per party are numbers.
    {WindowedList::SaleBalances, "sales", "sale_balances_search",
     {{{"date", true}, {"invoice_no", true}, {"description", true}, {"total_amount"}, {"cash"}, {"cleared"}, {"pending"}, {"bounced"}, {"remainder"}}}, false, false, "sale_id"},
    {WindowedList::PartyBalances, "parties", "parties_search",
     {{{"name", true}, {"kind", true}, {"phone", true}, {"balance"}, {"cheques_in_hand"}, {"receivable"}, {"payable"}, {"overdue"}}}, true, false, "party_id"},
};

// The lists of get_report, filtered as the report filters them and within its period.
inline bool ofReport(WindowedList list) {
  return list == WindowedList::Sales || list == WindowedList::ReportInvoices || list == WindowedList::ReportReceipts;
}

inline const Listed& listed(WindowedList list) {
  for (const Listed& l : kListed)
    if (l.list == list) return l;
  return kListed[0];
}

inline const Listed::Sortable* sortable(WindowedList list, std::string_view column) {
  for (const Listed::Sortable& c : listed(list).sortable)
    if (!c.name.empty() && c.name == column) return &c;
  return nullptr;
}
inline bool isSortable(WindowedList list, std::string_view column) {
  return column == listed(list).id || sortable(list, column) != nullptr;
}

// `needle` as a LIKE pattern that finds it anywhere, its own wildcards escaped by '\\'.
inline std::string containsPattern(std::string_view needle) {
  std::string p = "%";
  for (char c : needle) {
    if (c == '%' || c == '_' || c == '\\') p += '\\';
    p += c;
  }
  return p + '%';
}

// `needle` as one FTS5 phrase: in double quotes, its own doubled.
inline std::string phrase(std::string_view needle) {
  std::string p = "\"";
  for (char c : needle) {
    if (c == '"') p += '"';
    p += c;
  }
  return p + '"';
}

// Fewer than three characters: no trigram to look up.
inline bool isShort(std::string_view text) {
  int chars = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  return chars < 3;
}

// " IN (3,2,1)": ids the database gave, so they are safe to write into the statement.
inline std::string inList(const std::vector<std::int64_t>& ids) {
  std::string out = " IN (";
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
  return out + ")";
}

// The texts of the records `ids` (with their lines or cheques) exactly as the whole list writes
// them, by id: two statements whatever the window's size.
template <class Session>
std::unordered_map<std::int64_t, std::string> recordTexts(Session& s, WindowedList list, const std::vector<std::int64_t>& ids) {
  std::unordered_map<std::int64_t, std::string> texts;
  if (ids.empty()) return texts;
  std::string unused;
  if (list == WindowedList::Parties) {
    auto recs = s.prepare(records::sql("SELECT", parties::partyColumns(), "FROM parties WHERE id", inList(ids)));
    while (recs.step()) parties::writeParty(texts[recs.integer(0)], recs);
    return texts;
  }
  if (list == WindowedList::Receipts || list == WindowedList::ReportReceipts) {
    const std::vector<std::int64_t> sales = money_in::salesOf(s, ids);
    const records::SalesNow now = money_in::salesNow(s, &sales);
    auto recs = s.prepare(records::sql("SELECT", records::receiptColumns(), "FROM receipts WHERE id", inList(ids), " ORDER BY id DESC"));
    auto cheques = s.prepare(records::sql("SELECT", records::chequeColumns(), "FROM receipt_checks WHERE receipt_id", inList(ids)));
    records::writeNewestFirst(
        unused, recs, cheques, columns::kChequeOwner, records::chequeAt("id"),
        [&](std::string&, const auto& rec, auto&& cs) { records::writeReceipt(texts[rec.integer(0)], rec, cs, now); },
        [](std::string& o, const auto& c) { records::writeCheque(o, c); });
    return texts;
  }
  const InvoiceKind kind = list == WindowedList::Sales ? InvoiceKind::Sale : InvoiceKind::Invoice;
  const records::Tables& t = records::tables(kind);
  auto recs = s.prepare(records::sql("SELECT", records::invoiceColumns(), "FROM ", t.records, " WHERE id" + inList(ids), " ORDER BY id DESC"));
  auto lines = s.prepare(records::sql("SELECT", records::lineColumns(kind), "FROM ", t.lines, records::sql(" WHERE ", t.owner, inList(ids))));
  records::writeNewestFirst(
      unused, recs, lines, columns::kLineOwner, records::lineAt("id"),
      [&](std::string&, const auto& rec, auto&& ls) { records::writeInvoice(texts[rec.integer(0)], kind, rec, ls); },
      [kind](std::string& o, const auto& line) { records::writeLine(o, kind, line); });
  return texts;
}

// {"total":N,"rows":[…]}: each row as the whole list writes it.
// The column was checked against `isSortable`, so it is safe to name in the statement.
template <class Books, class Session>
std::string answer(Session& s, WindowedList list, const ListWindow& w) {
  const Listed& l = listed(list);
  const std::string table(l.table);
  const std::string search(l.search);
  const bool filtered = !w.filter.empty();
  const std::string searchId(Books::kSearchId);
  const std::string matching = isShort(w.filter) ? " FROM " + Books::shortSearchTable(search) + " WHERE " + Books::kShortSearchMatch
                                                  : " FROM " + search + " WHERE " + Books::kSearchMatch;
  auto bindFilter = [&](auto& st) {
    if (filtered) st.add(Books::kSearchByPhrase ? phrase(w.filter) : containsPattern(w.filter)).add(w.filter);
  };
  // The search table holds a row for each of the list's (its triggers see to it), so a filter
  // is counted there, and a window in id order is read from it without the records' table.
  auto count = s.prepare(filtered ? "SELECT count(*)" + matching : Books::countOf(table));
  bindFilter(count);
  count.step();
  const std::int64_t total = count.integer(0);

  const bool byId = w.column.empty() || w.column == "id";
  const std::string dir = (w.column.empty() ? !l.oldestFirst : w.descending) ? " DESC" : " ASC";
  const int next = filtered ? 3 : 1;
  const std::string page = " LIMIT $" + std::to_string(next) + " OFFSET $" + std::to_string(next + 1);
  std::string statement;
  if (filtered && byId) statement = "SELECT " + searchId + matching + " ORDER BY " + searchId + dir + page;
  else {
    const std::string order = byId ? "id" + dir
                                   : w.column + (sortable(list, w.column)->text ? Books::kTextOrder : "") + dir + ", id" + dir;
    statement = "SELECT id FROM " + table + (filtered ? " WHERE id IN (SELECT " + searchId + matching + ")" : "") +
                " ORDER BY " + order + page;
  }
  auto ids = s.prepare(statement);
  bindFilter(ids);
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

}  // namespace tarnel::server::windows
