// The report workbook: one right-to-left sheet with a title, a header, the report rows and
// their total, saved in the temporary directory for the spreadsheet application to open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/vat_table.h"

namespace tarnel::excel {

struct Row {
  std::string Date;  // date text, written unchanged
  std::string Type;  // the kind label the user sees
  std::string Desc;
  std::int64_t Amount = 0;  // rials
};

// One of the report's own sums, on a line of its own under the total (its label in the
// description's column, its amount in the amount's), in the total's style: what the page's
// summary band shows beside the rows, such as the money received and paid out.
struct Line {
  std::string Label;
  std::int64_t Amount = 0;
};

struct SaveResult {
  std::string path;   // full path of the saved file; empty on failure
  std::string error;  // the save's error; empty on success
  bool ok() const { return !path.empty(); }
};

// `period`, when not empty, names the period the rows cover on the line under the title
// (A2:D2, merged); otherwise that line stays empty. `lines` follow the total row, in order;
// `vat`, when given, is the second table under them (export/vat_table.h).

// Lays out the sheet and saves it as "report-<seconds since 1970>.xlsx" in the user's private
// folder inside the temporary directory (platform::privateTempDir), readable by the user
// alone, replacing whatever had that name. The workbook is written under a temporary name
// beside it and renamed once whole, so the final name never holds half a report. Saves are
// serialised within the process, so two exports in the same second leave one whole report
// (the later one) in the file.
SaveResult ExportReport(const std::vector<Row>& rows, std::string_view title, std::string_view period = {},
                        const VatTable* vat = nullptr, const std::vector<Line>& lines = {});

// The same sheet saved to `path`; returns the save's error, empty on success. Not
// serialised: the caller owns the path. `scratchDir`, when given, holds the writer's own
// temporary files (they carry the report's rows too).
std::string WriteReport(const std::vector<Row>& rows, std::string_view title,
                        const std::string& path, const std::string& scratchDir = {},
                        std::string_view period = {}, const VatTable* vat = nullptr,
                        const std::vector<Line>& lines = {});

}  // namespace tarnel::excel
