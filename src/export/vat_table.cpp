#include "export/vat_table.h"

#include <xlsxwriter.h>

namespace tarnel::excel {
namespace {

constexpr char kCaption[] = "مالیات بر ارزش افزوده به تفکیک فصل";
constexpr const char* kHeader[4] = {"فصل", "مالیات فروش (ریال)", "مالیات خرید (ریال)", "مابه‌التفاوت (ریال)"};
constexpr char kSumLabel[] = "جمع";

void amounts(lxw_worksheet* ws, lxw_row_t r, const SeasonVat& s, lxw_format* f) {
  worksheet_write_number(ws, r, 1, static_cast<double>(s.sales), f);
  worksheet_write_number(ws, r, 2, static_cast<double>(s.purchases), f);
  worksheet_write_number(ws, r, 3, static_cast<double>(s.difference), f);
}

}  // namespace

// Row by row, in order: the workbook is written in constant-memory mode.
void writeVatTable(lxw_worksheet* ws, std::uint32_t first, const VatTable& vat, const VatStyles& st) {
  lxw_row_t r = first;
  worksheet_merge_range(ws, r, 0, r, 3, kCaption, st.caption);
  worksheet_set_row(ws, r, 22, nullptr);
  ++r;
  for (lxw_col_t c = 0; c < 4; ++c) worksheet_write_string(ws, r, c, kHeader[c], st.header);
  worksheet_set_row(ws, r, 24, nullptr);
  ++r;
  for (const SeasonVat& s : vat.seasons) {
    worksheet_write_string(ws, r, 0, s.name.c_str(), st.text);
    amounts(ws, r, s, st.amount);
    ++r;
  }
  worksheet_write_string(ws, r, 0, kSumLabel, st.total);
  amounts(ws, r, vat.total, st.total);
}

}  // namespace tarnel::excel
