#include "export/excel.h"

#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <mutex>

#include <xlsxwriter.h>

#include "platform/temp_dir.h"

namespace tarnel::excel {
namespace {

constexpr char kSheetName[] = "گزارش";
constexpr const char* kHeader[4] = {"تاریخ", "نوع", "شرح", "مبلغ (ریال)"};
constexpr char kTotalLabel[] = "جمع کل";
constexpr char kFont[] = "Calibri";
constexpr std::uint8_t kWholeNumber = 1;  // built-in format "0"

// A cell holds at most this many characters; a longer text would be refused whole.
constexpr std::size_t kMaxCellChars = 32767;

struct Styles {
  lxw_format* header;
  lxw_format* title;
  lxw_format* text;
  lxw_format* amount;
  lxw_format* total;
  lxw_format* period;
};

lxw_format* centred(lxw_workbook* wb, double size) {
  lxw_format* f = workbook_add_format(wb);
  format_set_font_name(f, kFont);
  format_set_font_size(f, size);
  format_set_align(f, LXW_ALIGN_CENTER);
  format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
  return f;
}

void thinBorder(lxw_format* f, lxw_color_t colour) {
  format_set_border(f, LXW_BORDER_THIN);
  format_set_border_color(f, colour);
}

void solidFill(lxw_format* f, lxw_color_t colour) {
  format_set_pattern(f, LXW_PATTERN_SOLID);
  format_set_bg_color(f, colour);  // a solid pattern's colour is written as its foreground
}

// Created in this order: header, title, text cell, amount cell, total, period. Each one takes its
// place in the file's list of cell formats when it is finished, not when a cell first uses
// it, so the list keeps this order.
Styles makeStyles(lxw_workbook* wb) {
  Styles s{};
  s.header = centred(wb, 12);
  format_set_bold(s.header);
  format_set_font_color(s.header, 0xFFFFFF);
  solidFill(s.header, 0x1D4ED8);
  thinBorder(s.header, 0x1E40AF);
  lxw_format_get_xf_index(s.header);

  s.title = centred(wb, 16);
  format_set_bold(s.title);
  format_set_font_color(s.title, 0x0F172A);
  lxw_format_get_xf_index(s.title);

  s.text = centred(wb, 11);
  thinBorder(s.text, 0xE5E7EB);
  lxw_format_get_xf_index(s.text);

  s.amount = centred(wb, 11);
  format_set_bold(s.amount);
  thinBorder(s.amount, 0xE5E7EB);
  format_set_num_format_index(s.amount, kWholeNumber);
  lxw_format_get_xf_index(s.amount);

  s.total = centred(wb, 12);
  format_set_bold(s.total);
  format_set_font_color(s.total, 0x047857);
  solidFill(s.total, 0xECFDF5);
  format_set_num_format_index(s.total, kWholeNumber);
  lxw_format_get_xf_index(s.total);

  s.period = centred(wb, 11);
  format_set_font_color(s.period, 0x475569);
  lxw_format_get_xf_index(s.period);
  return s;
}

// A text beyond the cell limit would be refused whole and leave the cell empty; it is cut
// at a character boundary instead, so the cell keeps its beginning.
std::string_view clipped(std::string_view text) {
  if (text.size() <= kMaxCellChars) return text;
  std::size_t chars = 0, end = 0;
  while (end < text.size() && chars < kMaxCellChars) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    ++chars;
  }
  return text.substr(0, end);
}

void writeText(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const std::string& text,
               lxw_format* f) {
  if (text.size() <= kMaxCellChars) {
    worksheet_write_string(ws, row, col, text.c_str(), f);
  } else {
    worksheet_write_string(ws, row, col, std::string(clipped(text)).c_str(), f);
  }
}

std::mutex& saveMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string WriteReport(const std::vector<Row>& rows, std::string_view title,
                        const std::string& path, const std::string& scratchDir,
                        std::string_view period, const VatTable* vat, const std::vector<Line>& lines) {
  // Constant-memory mode: rows go to a temporary file as they are finished and texts are
  // stored inline, so memory stays flat however long the report is. It needs every row to
  // be finished before the next one is started, hence the order below.
  // Title, gap, header and total take four rows; a sheet that cannot hold every row would
  // be saved short without a word, so it is refused instead.
  if (rows.size() + lines.size() > LXW_ROW_MAX - 4 - vatTableRows(vat)) return "too many rows for one sheet";
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  std::string scratch = scratchDir;  // the writer takes a mutable text
  if (!scratch.empty()) options.tmpdir = scratch.data();
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  if (wb == nullptr) return "the workbook could not be created";
  lxw_worksheet* ws = workbook_add_worksheet(wb, kSheetName);
  if (ws == nullptr) {
    lxw_workbook_free(wb);
    return "the sheet could not be created";
  }
  const Styles st = makeStyles(wb);

  worksheet_set_column(ws, 0, 0, 16, nullptr);
  worksheet_set_column(ws, 1, 1, 14, nullptr);
  worksheet_set_column(ws, 2, 2, 36, nullptr);
  worksheet_set_column(ws, 3, 3, 18, nullptr);

  worksheet_set_row(ws, 0, 28, nullptr);
  const std::string titleText(clipped(title));
  worksheet_merge_range(ws, 0, 0, 0, 3, titleText.c_str(), st.title);
  worksheet_set_row(ws, 1, 22, nullptr);
  if (!period.empty()) {
    const std::string periodText(clipped(period));
    worksheet_merge_range(ws, 1, 0, 1, 3, periodText.c_str(), st.period);
  }

  for (lxw_col_t c = 0; c < 4; ++c) worksheet_write_string(ws, 2, c, kHeader[c], st.header);
  worksheet_set_row(ws, 2, 24, nullptr);

  // The sum wraps like the 64-bit register it is instead of overflowing into undefined
  // behaviour; no real report comes near that bound.
  std::uint64_t sum = 0;
  lxw_row_t r = 3;
  for (const Row& row : rows) {
    writeText(ws, r, 0, row.Date, st.text);
    writeText(ws, r, 1, row.Type, st.text);
    writeText(ws, r, 2, row.Desc, st.text);
    worksheet_write_number(ws, r, 3, static_cast<double>(row.Amount), st.amount);
    sum += static_cast<std::uint64_t>(row.Amount);
    ++r;
  }
  worksheet_write_string(ws, r, 0, "", st.total);
  worksheet_write_string(ws, r, 1, "", st.total);
  worksheet_write_string(ws, r, 2, kTotalLabel, st.total);
  worksheet_write_number(ws, r, 3, static_cast<double>(static_cast<std::int64_t>(sum)),
                         st.total);
  for (const Line& line : lines) {
    ++r;
    worksheet_write_string(ws, r, 0, "", st.total);
    worksheet_write_string(ws, r, 1, "", st.total);
    writeText(ws, r, 2, line.Label, st.total);
    worksheet_write_number(ws, r, 3, static_cast<double>(line.Amount), st.total);
  }
  if (vat) writeVatTable(ws, r + 2, *vat, {st.period, st.header, st.text, st.amount, st.total});

  worksheet_right_to_left(ws);

  lxw_error err = workbook_close(wb);
  if (err != LXW_NO_ERROR) return lxw_strerror(err);
  return {};
}

SaveResult ExportReport(const std::vector<Row>& rows, std::string_view title, std::string_view period,
                        const VatTable* vat, const std::vector<Line>& lines) {
  // Exports within one second share the file name; one save at a time keeps the file a
  // whole report instead of two interleaved ones.
  std::lock_guard<std::mutex> lock(saveMutex());
  const platform::PrivateDir dir = platform::privateTempDir();
  if (!dir.error.empty()) return {std::string(), dir.error};
  const std::string stamp = std::to_string(static_cast<long long>(std::time(nullptr)));
  const std::string path = platform::joinPath(dir.path, "report-" + stamp + ".xlsx");

  // A fresh file only we can read (mode 0600, made by us, never through a link); the writer
  // fills it in place, and the rename then replaces whatever held the final name.
  std::string partial = platform::joinPath(dir.path, ".report-" + stamp + "-XXXXXX");
  const int fd = ::mkstemp(partial.data());
  if (fd < 0) return {std::string(), "cannot create a file in " + dir.path};
  ::close(fd);
  std::string error = WriteReport(rows, title, partial, dir.path, period, vat, lines);
  if (error.empty() && ::rename(partial.c_str(), path.c_str()) != 0) error = "cannot rename the workbook into place";
  if (!error.empty()) {
    ::unlink(partial.c_str());
    return {std::string(), std::move(error)};
  }
  return {path, std::string()};
}

}  // namespace tarnel::excel
