// A window of a list: the rows the desk has in view, of all that match its filter, in its sort.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnel::server {

// The lists that can be asked for in windows. `Sales`, `ReportInvoices` and `ReportReceipts` are
// get_report's lists, filtered as the report filters them and within its period.
enum class WindowedList { Invoices, Receipts, Sales, Parties, ReportInvoices, ReportReceipts, SaleBalances, PartyBalances };

struct ListWindow {
  std::int64_t offset = 0;
  std::int64_t limit = 0;
  std::string filter;  // folded as the page folds it: Latin digits, lower case; empty for every row
  std::string column;  // a sortable column of the list's table, empty for the list's own order
  bool descending = false;
  std::string from, to;  // the report's period, each end empty when open
  std::string asOf;      // the party balances' day their debts are aged at
};

// The most rows one window holds: a screen and its margins many times over, never the books.
constexpr std::int64_t kMaxWindowRows = 1000;  // named in the refusal: «۱ تا ۱۰۰۰»

// What get_report's summary band shows for a period and a filter, of one kind or all three.
struct ReportSumsIn {
  std::string from, to;  // each end empty when open
  std::string filter;    // folded as the window's
  std::string kind;      // "invoice", "receipt", "sale", or empty for all three
};

}  // namespace tarnel::server
