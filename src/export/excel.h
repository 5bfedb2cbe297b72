// The report workbook: one right-to-left sheet with a title, a header, the report rows and
// their total, saved in the temporary directory for the spreadsheet application to open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::excel {

struct Row {
  std::string Date;  // date text, written unchanged
  std::string Type;  // the kind label the user sees
  std::string Desc;
  std::int64_t Amount = 0;  // rials
};

struct SaveResult {
  std::string path;   // full path of the saved file; empty on failure
  std::string error;  // the save's error; empty on success
  bool ok() const { return !path.empty(); }
};

// Lays out the sheet and saves it as "report-<seconds since 1970>.xlsx" in the temporary
// directory, overwriting a file of that name. Saves are serialised within the process, so
// two exports in the same second leave one whole report (the later one) in the file.
SaveResult ExportReport(const std::vector<Row>& rows, std::string_view title);

// The same sheet saved to `path`; returns the save's error, empty on success. Not
// serialised: the caller owns the path.
std::string WriteReport(const std::vector<Row>& rows, std::string_view title,
                        const std::string& path);

}  // namespace tarnel::excel
