// The benchmark's report: 100,000 rows shaped like real ones (Persian labels, dates, a
// description, an amount), made the same way for both programs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

template <typename Row>
std::vector<Row> makeRows(std::size_t n) {
  static const char* kTypes[3] = {"فاکتور خرید", "دریافتی", "فاکتور فروش"};
  std::vector<Row> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "1404/%02zu/%02zu", i % 12 + 1, i % 29 + 1);
    Row r;
    r.Date = date;
    r.Type = kTypes[i % 3];
    r.Desc = "فروش کالا به مشتری شماره " + std::to_string(i);
    r.Amount = static_cast<std::int64_t>(i % 1000 + 1) * 125000;
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace bench
