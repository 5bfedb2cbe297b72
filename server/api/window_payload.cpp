#include "api/window_payload.h"

#include <cmath>

#include "api/payload.h"
#include "ledger/requests.h"
#include "ledger/windows.h"

namespace tarnel::server {

namespace {

std::int64_t wholeAtLeastZero(const json::Value& w, std::string_view key, std::string_view name) {
  const json::Value* v = w.find(key);
  // Past 2^53 a count of rows means nothing: no books hold that many.
  const double d = v && v->isNumber() ? v->asNumber() : -1;
  if (!(d >= 0 && d <= 9007199254740991.0) || std::floor(d) != d)
    throw Invalid("پنجرهٔ فهرست: «" + std::string(name) + "» باید عدد صحیح و نامنفی باشد.");
  return static_cast<std::int64_t>(d);
}

// The report's period, either end optional; a start after the end is an empty period.
void readPeriod(const json::Value& from, std::string& start, std::string& end) {
  start = readDate(from, "from").value_or("");
  end = readDate(from, "to").value_or("");
}

std::string readFilter(const json::Value& w) {
  const json::Value* f = w.find("filter");
  if (!f || f->isNull()) return "";
  if (!f->isString()) throw Invalid("پنجرهٔ فهرست: «filter» باید متن باشد.");
  if (f->asString().find('\0') != std::string::npos) throw Invalid("پنجرهٔ فهرست: «filter» نویسهٔ نامعتبر دارد.");
  if (f->asString().size() > 256) throw Invalid("پنجرهٔ فهرست: «filter» حداکثر ۲۵۶ بایت است.");
  return searchFold(f->asString());
}

}  // namespace

std::string searchFold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Persian digits are U+06F0..U+06F9 (DB B0..B9), Arabic-Indic U+0660..U+0669 (D9 A0..A9).
    if (i + 1 < text.size()) {
      const unsigned char d = static_cast<unsigned char>(text[i + 1]);
      if (c == 0xDB && d >= 0xB0 && d <= 0xB9) { out += static_cast<char>('0' + (d - 0xB0)); ++i; continue; }
      if (c == 0xD9 && d >= 0xA0 && d <= 0xA9) { out += static_cast<char>('0' + (d - 0xA0)); ++i; continue; }
    }
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  }
  return out;
}

std::optional<ListWindow> readWindow(const json::Value& data, WindowedList list) {
  const json::Value* w = data.isObject() ? data.find("window") : nullptr;
  if (!w || w->isNull()) return std::nullopt;
  if (!w->isObject()) throw Invalid("پنجرهٔ فهرست («window») باید شیء باشد.");
  ListWindow out;
  out.offset = wholeAtLeastZero(*w, "offset", "offset");
  out.limit = wholeAtLeastZero(*w, "limit", "limit");
  if (out.limit < 1 || out.limit > kMaxWindowRows)
    throw Invalid("پنجرهٔ فهرست: «limit» باید از ۱ تا ۱۰۰۰ ردیف باشد.");
  out.filter = readFilter(*w);
  if (const json::Value* s = w->find("sort"); s && !s->isNull()) {
    const json::Value* column = s->isObject() ? s->find("column") : nullptr;
    const json::Value* direction = s->isObject() ? s->find("direction") : nullptr;
    if (!column || !column->isString() || !windows::isSortable(list, column->asString()))
      throw Invalid("پنجرهٔ فهرست: ستون مرتب‌سازی («sort.column») در این فهرست نیست.");
    if (!direction || !direction->isString() || (direction->asString() != "asc" && direction->asString() != "desc"))
      throw Invalid("پنجرهٔ فهرست: جهت مرتب‌سازی («sort.direction») باید asc یا desc باشد.");
    out.column = column->asString();
    out.descending = direction->asString() == "desc";
  }
  return out;
}

// get_report's lists by the entity of their records.
constexpr struct {
  std::string_view entity;
  WindowedList list;
} kReportLists[] = {{"invoice", WindowedList::ReportInvoices}, {"receipt", WindowedList::ReportReceipts}, {"sale", WindowedList::Sales}};


std::optional<ReportWindow> readReportWindow(const json::Value& data) {
  const json::Value* w = data.isObject() ? data.find("window") : nullptr;
  if (!w || w->isNull()) return std::nullopt;
  const json::Value* entity = w->isObject() ? w->find("entity") : nullptr;
  for (const auto& r : kReportLists) {
    if (!entity || !entity->isString() || entity->asString() != r.entity) continue;
    std::optional<ListWindow> window = readWindow(data, r.list);
    readPeriod(*w, window->from, window->to);
    return ReportWindow{r.list, std::move(*window)};
  }
  throw Invalid("پنجرهٔ گزارش: «entity» باید invoice، receipt یا sale باشد.");
}

std::optional<ReportSumsIn> readReportSums(const json::Value& data) {
  const json::Value* w = data.isObject() ? data.find("sums") : nullptr;
  if (!w || w->isNull()) return std::nullopt;
  if (!w->isObject()) throw Invalid("جمع‌های گزارش («sums») باید شیء باشد.");
  ReportSumsIn in;
  readPeriod(*w, in.from, in.to);
  in.filter = readFilter(*w);
  if (const json::Value* k = w->find("kind"); k && !k->isNull()) {
    bool known = false;
    for (const auto& r : kReportLists) known = known || (k->isString() && k->asString() == r.entity);
    if (!known) throw Invalid("جمع‌های گزارش: «kind» باید invoice، receipt یا sale باشد.");
    in.kind = k->asString();
  }
  return in;
}

}  // namespace tarnel::server
