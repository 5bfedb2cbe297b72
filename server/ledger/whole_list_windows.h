// Windows of the lists that are still read whole (the cheques, received and issued together, the
// payments and the purchase balances): the whole list's text as its action writes it, filtered,
// sorted and sliced here in memory, the members compared read straight off each row's text. No
// search table or sort index serves them yet (the page asks for them whole today), so a window
// costs the server about what the whole list does (bench/server/money-out.sh: 0.94-1.24 of it at
// 100,000); it spares the desk the rest.
#pragma once

#include <string>
#include <string_view>

#include "ledger/list_window.h"

namespace tarnel::server::windows {

// {"total":N,"rows":[…]} of `whole` (a JSON array of objects, as the list's action writes it):
// the rows whose filter fields, joined and folded as the page folds them, hold the window's
// filter; sorted by the window's column then the row's key, each way alike, the whole list's
// order between rows alike in both; each row's text exactly as it stands in `whole`.
std::string wholeListWindow(WindowedList list, std::string_view whole, const ListWindow& w);

// A text as the page's filter compares it: Persian and Arabic-Indic digits as Latin ones, ASCII
// letters in lower case.
std::string filterFold(std::string_view text);

}  // namespace tarnel::server::windows
