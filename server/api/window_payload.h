// The optional `window` of a list action, checked.
#pragma once

#include <optional>

#include "json/value.h"
#include "ledger/list_window.h"

namespace tarnel::server {

// The request's window, or none when it asked for the whole list; a bad one is refused (Invalid).
std::optional<ListWindow> readWindow(const json::Value& data, WindowedList list);

// A window of one of get_report's lists, named by its records' `entity` (invoice, receipt or
// sale), within the optional period `from`..`to`.
struct ReportWindow {
  WindowedList list;
  ListWindow window;
};
std::optional<ReportWindow> readReportWindow(const json::Value& data);

// get_report's `sums` {from, to, filter, kind}, each optional, or none.
std::optional<ReportSumsIn> readReportSums(const json::Value& data);

// A text as the page's filter compares it: Persian and Arabic-Indic digits as Latin ones, ASCII
// letters in lower case.
std::string searchFold(std::string_view text);

}  // namespace tarnel::server
