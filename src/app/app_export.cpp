// ExportExcel: the page's loose report rows into workbook rows, the workbook saved, and the
// file handed to the opener, whose answer the page is told: {success, path, opened, message},
// "opened" in the message only when the opener said so, else a sentence saying where the file
// is (the page says "open" only on `opened` true: core/ui.js, showExportOutcome). `period` is
// the line under the workbook's title; an empty one leaves that row empty.
#include <string_view>
#include <utility>

#include "app/app.h"
#include "app/export_vat.h"
#include "export/excel.h"

namespace tarnel::app {
namespace {

constexpr char kDefaultTitle[] = "گزارش سامانه حسابداری ورانا";
constexpr char kOpened[] = "فایل اکسل باز شد";
constexpr char kNotOpened[] = "فایل اکسل ساخته شد ولی برنامه‌ای آن را باز نکرد. فایل در این مسیر است: ";
constexpr char kFailed[] = "خطا در ساخت فایل اکسل";

// A text field; any other kind of value, or none, is empty text.
std::string textField(const json::Value& row, std::string_view key) {
  const json::Value* v = row.isObject() ? row.find(key) : nullptr;
  return v != nullptr && v->isString() ? v->asString() : std::string();
}

// The amount as a whole number of rials: integers as they are, other numbers truncated
// toward zero (saturating at the 64-bit ends rather than overflowing), anything else 0.
std::int64_t amountField(const json::Value& row) {
  const json::Value* v = row.isObject() ? row.find("amount") : nullptr;
  if (v == nullptr) return 0;
  if (v->isInteger()) return v->asInteger();
  if (v->isDouble()) return truncateId(v->asNumber());
  return 0;
}

}  // namespace

json::Value App::ExportExcel(const std::vector<json::Value>& rows, const std::string& title,
                             const std::string& period, Payload vat, const std::vector<json::Value>& lines) const {
  std::vector<excel::Row> report;
  report.reserve(rows.size());
  for (const json::Value& row : rows)
    report.push_back({textField(row, "date"), textField(row, "type"), textField(row, "desc"), amountField(row)});
  std::vector<excel::Line> sums;
  sums.reserve(lines.size());
  for (const json::Value& line : lines) sums.push_back({textField(line, "label"), amountField(line)});

  const std::optional<excel::VatTable> seasons = vatTableOf(vat);
  const excel::SaveResult saved =
      excel::ExportReport(report, title.empty() ? kDefaultTitle : title, period, seasons ? &*seasons : nullptr, sums);
  json::Value result = json::Value::object();
  if (!saved.ok()) {
    // The save's own error stays on the host: the page gets one Persian sentence.
    result.set("success", false);
    result.set("message", kFailed);
    return result;
  }
  // Said to be open only when the opener says so; otherwise the page is told where it lies.
  const bool opened = fileOpener && fileOpener(saved.path);
  result.set("success", true);
  result.set("path", saved.path);
  result.set("opened", opened);
  result.set("message", opened ? std::string(kOpened) : kNotOpened + saved.path);
  return result;
}

}  // namespace tarnel::app
