// What every write checks before it changes the books, the same on every engine: the version
// the desk saw, the sales invoice a receipt names, what an update leaves unnamed. The audit of
// books written before a check existed (`--check`) is audit.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "json/writer.h"
#include "ledger/store.h"

namespace tarnel::server::rules {

// `stored` is the record's version (empty when there is no such record); `readCurrent` gives
// the record's text for the desk to see what it now holds.
template <class ReadCurrent>
void checkVersion(std::optional<std::int64_t> stored, ExpectedVersion expected, ReadCurrent&& readCurrent) {
  if (!stored) {
    if (expected) throw Conflict(std::nullopt);
    throw NotFound();
  }
  if (expected && *expected != *stored) throw Conflict(readCurrent());
}

// A stored line as an update sees it.
struct StoredLine {
  std::string product_name;
  std::string description;
  std::optional<std::int64_t> product_id;
  std::int64_t discount = 0;
  std::int64_t vat_rate = 0;
};

// The page sends no line descriptions and a sales invoice may come without its order number:
// what a payload does not name keeps its stored value. Lines are matched by position while
// the product's name is the same (the product it names too, for a desk that sends none).
inline void keepUnnamed(InvoiceIn& in, const std::string& storedOrderNo, const std::vector<StoredLine>& stored) {
  if (!in.order_no_given) in.order_no = storedOrderNo;
  for (size_t i = 0; i < in.lines.size(); ++i) {
    LineIn& l = in.lines[i];
    if (!l.description_given && i < stored.size() && stored[i].product_name == l.product_name)
      l.description = stored[i].description;
    if (!l.product_id_given && i < stored.size() && stored[i].product_name == l.product_name)
      l.product_id = stored[i].product_id;
    // A desk that knows nothing of VAT keeps a line's discount and rate as they were.
    if (!l.vat_given && i < stored.size() && stored[i].product_name == l.product_name) {
      l.discount = stored[i].discount;
      l.vat_rate = stored[i].vat_rate;
    }
  }
}

inline void keepUnnamed(ReceiptIn& in, std::optional<std::int64_t> storedSaleId, const std::string& storedNo) {
  if (!in.sale_id_given) in.sale_id = storedSaleId;
  if (!in.invoice_no_given) in.invoice_no = storedNo;
}

// Persian digits, as every figure the user reads.
inline std::string persianNumber(std::int64_t n) {
  static const char* kDigits[] = {"۰", "۱", "۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹"};
  std::string out;
  for (char c : std::to_string(n)) out += c == '-' ? "-" : kDigits[c - '0'];
  return out;
}

[[noreturn]] inline void refuseMissingSale() {
  throw Invalid("فاکتور فروشی که این دریافتی به آن اشاره می‌کند («sale_id») وجود ندارد.");
}

[[noreturn]] inline void refuseSaleWithReceipts(std::int64_t receipts) {
  throw Invalid(persianNumber(receipts) +
                " دریافتی به این فاکتور فروش اشاره می‌کند؛ پیش از حذف فاکتور، آن دریافتی‌ها را حذف یا به فاکتور دیگری منتقل کنید.");
}

[[noreturn]] inline void refuseReusedRequest() {
  throw Invalid("شناسهٔ درخواست «request_id» پیش‌تر برای ذخیرهٔ دیگری به کار رفته است و آن ذخیره ثبت شده است؛ چیزی ذخیره نشد. پنجره را ببندید و رکورد ثبت‌شده را در فهرست ببینید.");
}

[[noreturn]] inline void refuseRetryOfDeleted() {
  throw Invalid("این ذخیره پیش‌تر انجام شده بود، اما رکورد آن در این فاصله حذف شده است؛ چیزی دوباره ثبت نشد.");
}

// The data of a refused stale write: {"conflict":true,"record":…}.
inline std::string conflictData(const Conflict& c) {
  return "{\"conflict\":true,\"record\":" + (c.current ? *c.current : std::string("null")) + "}";
}

}  // namespace tarnel::server::rules
