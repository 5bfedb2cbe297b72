// Test helpers: a scratch temporary directory and the independent workbook reader.
#pragma once

#include <cstdint>
#include <string>
#include <optional>
#include <utility>
#include <vector>

namespace tarnel::testing {

struct ExpectedRow {
  std::string date, type, desc;
  std::int64_t amount;
};

// A fresh directory that TMPDIR points at while the object lives.
class ScratchTempDir {
 public:
  ScratchTempDir();
  ~ScratchTempDir();
  const std::string& path() const { return path_; }
  // The user's private folder inside it, where reports are saved.
  std::string privatePath() const;
  std::vector<std::string> files() const;  // names in the private folder, sorted

 private:
  std::string path_;
  std::string oldTmpdir_;
  bool hadTmpdir_ = false;
};

// The seasons' VAT table under the total: a row of (name, sales, purchases, difference) per
// season and the sums.
struct ExpectedSeason {
  std::string name;
  std::int64_t sales, purchases, difference;
};
struct ExpectedVat {
  std::vector<ExpectedSeason> seasons;
  ExpectedSeason total;  // name unused
};

struct ExpectedReport {
  std::string title;
  std::vector<ExpectedRow> rows;
  std::int64_t total;
  std::string period;  // the line under the title; empty: none
  std::optional<ExpectedVat> vat = std::nullopt;  // none: no VAT table under the total
  std::vector<std::pair<std::string, std::int64_t>> lines = {};  // the report's sums under the total
};

// Runs the openpyxl checker on `workbook`; returns its report ("OK" when everything holds).
std::string checkWorkbook(const std::string& workbook, const std::string& title,
                          const std::vector<ExpectedRow>& rows, std::int64_t total,
                          const std::string& period = {}, const std::optional<ExpectedVat>& vat = std::nullopt,
                          const std::vector<std::pair<std::string, std::int64_t>>& lines = {});
// "OK" when each workbook equals exactly one of its candidates (one run of the reader).
struct OneOf {
  std::string workbook;
  std::vector<ExpectedReport> candidates;
};
std::string checkWorkbooks(const std::vector<OneOf>& checks);

}  // namespace tarnel::testing
