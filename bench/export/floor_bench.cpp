// The floor: the same sheet written with libxlsxwriter directly, in constant-memory mode,
// from the same rows in memory. Prints "seconds=… maxrss_kb=… rss_before_kb=…".
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <xlsxwriter.h>

#include "rows.h"

struct row { std::string Date, Type, Desc; int64_t Amount; };

static long current_rss_kb(void) {
  FILE *f = fopen("/proc/self/status", "r");
  char line[256];
  long kb = 0;
  while (f && fgets(line, sizeof line, f))
    if (strncmp(line, "VmRSS:", 6) == 0) kb = atol(line + 6);
  if (f) fclose(f);
  return kb;
}

static lxw_format *fmt(lxw_workbook *wb, double size, int bold, lxw_color_t colour,
                       lxw_color_t fill, lxw_color_t border, int num) {
  lxw_format *f = workbook_add_format(wb);
  format_set_font_name(f, "Calibri");
  format_set_font_size(f, size);
  if (bold) format_set_bold(f);
  if (colour) format_set_font_color(f, colour);
  if (fill) { format_set_pattern(f, LXW_PATTERN_SOLID); format_set_bg_color(f, fill); }
  if (border) { format_set_border(f, LXW_BORDER_THIN); format_set_border_color(f, border); }
  format_set_align(f, LXW_ALIGN_CENTER);
  format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
  if (num) format_set_num_format_index(f, 1);
  return f;
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "/tmp/floor.xlsx";
  enum { N = 100000 };
  const std::vector<row> rows = bench::makeRows<row>(N);
  long before = current_rss_kb();
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);

  lxw_workbook_options o{};
  o.constant_memory = LXW_TRUE;
  lxw_workbook *wb = workbook_new_opt(path, &o);
  lxw_worksheet *ws = workbook_add_worksheet(wb, "گزارش");
  lxw_format *header = fmt(wb, 12, 1, 0xFFFFFF, 0x1D4ED8, 0x1E40AF, 0);
  lxw_format *title = fmt(wb, 16, 1, 0x0F172A, 0, 0, 0);
  lxw_format *text = fmt(wb, 11, 0, 0, 0, 0xE5E7EB, 0);
  lxw_format *amount = fmt(wb, 11, 1, 0, 0, 0xE5E7EB, 1);
  lxw_format *total = fmt(wb, 12, 1, 0x047857, 0xECFDF5, 0, 1);
  worksheet_set_column(ws, 0, 0, 16, NULL);
  worksheet_set_column(ws, 1, 1, 14, NULL);
  worksheet_set_column(ws, 2, 2, 36, NULL);
  worksheet_set_column(ws, 3, 3, 18, NULL);
  worksheet_set_row(ws, 0, 28, NULL);
  worksheet_merge_range(ws, 0, 0, 0, 3, "گزارش سامانه حسابداری زلماوی - دارمیک", title);
  worksheet_set_row(ws, 1, 22, NULL);
  const char *labels[4] = {"تاریخ", "نوع", "شرح", "مبلغ (ریال)"};
  for (lxw_col_t c = 0; c < 4; ++c) worksheet_write_string(ws, 2, c, labels[c], header);
  worksheet_set_row(ws, 2, 24, NULL);
  int64_t sum = 0;
  for (int i = 0; i < N; ++i) {
    worksheet_write_string(ws, 3 + i, 0, rows[i].Date.c_str(), text);
    worksheet_write_string(ws, 3 + i, 1, rows[i].Type.c_str(), text);
    worksheet_write_string(ws, 3 + i, 2, rows[i].Desc.c_str(), text);
    worksheet_write_number(ws, 3 + i, 3, (double)rows[i].Amount, amount);
    sum += rows[i].Amount;
  }
  worksheet_write_string(ws, 3 + N, 0, "", total);
  worksheet_write_string(ws, 3 + N, 1, "", total);
  worksheet_write_string(ws, 3 + N, 2, "جمع کل", total);
  worksheet_write_number(ws, 3 + N, 3, (double)sum, total);
  worksheet_right_to_left(ws);
  if (workbook_close(wb) != LXW_NO_ERROR) return 1;

  clock_gettime(CLOCK_MONOTONIC, &t1);
  remove(path);
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  printf("seconds=%.4f maxrss_kb=%ld rss_before_kb=%ld\n",
         (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9, ru.ru_maxrss, before);
  return 0;
}
