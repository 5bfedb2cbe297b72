// The report workbook's second table, under the report's total: the VAT of each Jalali season
// of the report's period (on sales, on purchases, the difference) and their sums, as the report
// page's VAT card shows them. Only a report whose period holds VAT carries it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct lxw_worksheet;
struct lxw_format;

namespace tarnel::excel {

struct SeasonVat {
  std::string name;  // as the page shows it, e.g. «بهار ۱۴۰۴»
  std::int64_t sales = 0, purchases = 0, difference = 0;  // rials
};

struct VatTable {
  std::vector<SeasonVat> seasons;
  SeasonVat total;  // the sums; its name is not written
};

// Rows the table takes below the report's total: a gap, the caption, the header, the seasons
// and their sums.
inline std::uint32_t vatTableRows(const VatTable* vat) {
  return vat ? static_cast<std::uint32_t>(vat->seasons.size()) + 4 : 0;
}

// The report's own cell styles, so the second table looks like the first and adds none.
struct VatStyles {
  lxw_format *caption, *header, *text, *amount, *total;
};

// Writes the table from zero-based sheet row `first` (the caption; the gap is above it).
void writeVatTable(lxw_worksheet* ws, std::uint32_t first, const VatTable& vat, const VatStyles& st);

}  // namespace tarnel::excel
