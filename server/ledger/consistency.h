// A record the books keep adds up: an invoice's total is its lines', a line's total its
// quantity times its price, a line's VAT its rule's (vat.h) and an invoice's payable its total
// less its discounts plus its VAT, a receipt's total its cash and cheques; no sum the server
// makes (payables included) goes past what a JSON number holds exactly. Checked on every
// write, on both engines, after an update's kept values are filled in; `--check` audits the
// same rules (audit.h).
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ledger/columns.h"
#include "ledger/history.h"
#include "ledger/requests.h"
#include "ledger/rows.h"
#include "ledger/rules.h"
#include "ledger/vat.h"

namespace tarnel::server::consistency {

// The largest sum a desk reads exactly: 2^53 - 1.
constexpr std::int64_t kMaxSum = 9007199254740991;

// The page sends a line's quantity made whole beside the total of the quantity as typed
// (1.5 × 1000 goes as quantity 2, total 1500): the total is the nearest rial of some quantity
// within half a unit of the one sent.
inline bool lineAddsUp(double quantity, std::int64_t price, std::int64_t total) {
  const long double gap = std::fabs(static_cast<long double>(quantity) * price - static_cast<long double>(total));
  return 2 * gap <= static_cast<long double>(price) + 1;
}

inline std::string rials(std::int64_t n) { return rules::persianNumber(n) + " ریال"; }

inline void checkInvoice(const InvoiceIn& in) {
  std::int64_t sum = 0;
  for (size_t i = 0; i < in.lines.size(); ++i) {
    const LineIn& l = in.lines[i];
    if (!lineAddsUp(l.quantity, l.unit_price, l.line_total))
      throw Invalid("مبلغ ردیف " + rules::persianNumber(static_cast<std::int64_t>(i + 1)) + " («lines[" +
                    std::to_string(i + 1) + "].line_total») " + rials(l.line_total) +
                    " است، اما تعداد × قیمت آن چنین مبلغی نمی‌دهد؛ چیزی ذخیره نشد.");
    sum += l.line_total;  // each at most 10^15, a request at most 2 MB: no overflow
  }
  if (sum != in.total_amount)
    throw Invalid("مبلغ کل فاکتور («total_amount») " + rials(in.total_amount) + " است، اما جمع ردیف‌ها " +
                  rials(sum) + " است؛ چیزی ذخیره نشد.");
}

// The VAT figures an invoice holds, as vat::settle makes them: each line's discount within its
// amount, its rate 0..100 and its VAT by the rule; the invoice's sums of them and its payable.
// After settle on a save (so a change there cannot store figures that disagree), and on a
// deleted record's kept text before it comes back.
inline void checkInvoiceVat(const InvoiceIn& in) {
  std::int64_t discounts = 0, vats = 0;
  for (size_t i = 0; i < in.lines.size(); ++i) {
    const LineIn& l = in.lines[i];
    const std::string row = rules::persianNumber(static_cast<std::int64_t>(i + 1));
    if (l.discount < 0 || l.discount > l.line_total || l.vat_rate < 0 || l.vat_rate > 100 ||
        l.vat_amount != vat::lineVat(l.line_total - l.discount, l.vat_rate))
      throw Invalid("مالیات ردیف " + row + " («lines[" + std::to_string(i + 1) + "].vat_amount») " +
                    rials(l.vat_amount) + " است، اما تخفیف و نرخ آن ردیف چنین مالیاتی نمی‌دهد؛ چیزی ذخیره نشد.");
    discounts += l.discount;  // each at most its line's total: the sums stay below 2^63
    vats += l.vat_amount;
  }
  if (discounts != in.discount_total || vats != in.vat_total ||
      in.payable != in.total_amount - in.discount_total + in.vat_total)
    throw Invalid("مبلغ قابل پرداخت فاکتور («payable») " + rials(in.payable) + " است، اما مبلغ کل منهای تخفیف‌ها (" +
                  rials(discounts) + ") به‌اضافهٔ مالیات (" + rials(vats) + ") چنین مبلغی نمی‌دهد؛ چیزی ذخیره نشد.");
}

// A new cheque brings its amount and date; only one the receipt holds may leave them out.
inline void requireChequeFields(const ChequeIn& c, size_t index) {
  const std::string at = "checks[" + std::to_string(index + 1) + "].";
  if (!c.amount_given) throw Invalid("فیلد «" + at + "amount» الزامی است.");
  if (!c.check_date_given) throw Invalid("فیلد «" + at + "check_date» الزامی است.");
}

// `checks` are the cheques as the receipt will hold them (an update's kept values filled in).
inline void checkReceipt(const ReceiptIn& in, const std::vector<ChequeIn>& checks) {
  std::int64_t cheques = 0;
  for (const ChequeIn& c : checks) cheques += c.amount;
  if (!in.is_non_cash && !checks.empty())
    throw Invalid("دریافتی نقدی («is_non_cash» نادرست) چک ندارد؛ چیزی ذخیره نشد.");
  if (in.total_amount == 0) throw Invalid("مبلغ کل دریافتی («total_amount») صفر است؛ چیزی ذخیره نشد.");
  if (in.cash_amount > in.total_amount)
    throw Invalid("مبلغ نقد («cash_amount») " + rials(in.cash_amount) + " از مبلغ کل دریافتی " +
                  rials(in.total_amount) + " بیشتر است؛ چیزی ذخیره نشد.");
  if (in.non_cash_amount != cheques)
    throw Invalid("مبلغ غیرنقد («non_cash_amount») " + rials(in.non_cash_amount) + " است، اما جمع چک‌ها " +
                  rials(cheques) + " است؛ چیزی ذخیره نشد.");
  if (in.cash_amount + cheques != in.total_amount)
    throw Invalid("مبلغ کل دریافتی («total_amount») " + rials(in.total_amount) + " است، اما نقد و چک‌ها روی هم " +
                  rials(in.cash_amount + cheques) + " است؛ چیزی ذخیره نشد.");
}

// A deleted record comes back only as it would be written now: its kept text read down its
// tables into a request's structs and checked as a save is (a record kept before these rules
// that does not add up stays deleted; --check lists what stands in the books, not the deleted).
inline void checkKeptInvoice(const json::Value& kept, columns::Columns lineColumns) {
  InvoiceIn in;
  rows::Assign<InvoiceIn, decltype(rows::kInvoiceIn)> into{in, rows::kInvoiceIn};
  history::keptRow(kept, columns::kInvoice, into, [](std::string_view, auto&) { return false; });
  for (const json::Value& l : history::keptList(kept, "lines")) {
    LineIn line;
    rows::Assign<LineIn, decltype(rows::kLineIn)> intoLine{line, rows::kLineIn};
    history::keptRow(l, lineColumns, intoLine, [](std::string_view, auto&) { return false; });
    in.lines.push_back(std::move(line));
  }
  checkInvoice(in);
  // A record kept before VAT holds no payable: the restore makes it from its other sums.
  if (!kept.find("payable")) in.payable = in.total_amount - in.discount_total + in.vat_total;
  checkInvoiceVat(in);
}

inline void checkKeptReceipt(const json::Value& kept) {
  ReceiptIn in;
  rows::Assign<ReceiptIn, decltype(rows::kReceiptIn)> into{in, rows::kReceiptIn};
  history::keptRow(kept, columns::kReceipt, into, [](std::string_view, auto&) { return false; });
  for (const json::Value& c : history::keptList(kept, "checks")) {
    ChequeIn cheque;
    rows::Assign<ChequeIn, decltype(rows::kChequeIn)> intoCheque{cheque, rows::kChequeIn};
    history::keptRow(c, columns::kCheque, intoCheque, [](std::string_view, auto&) { return false; });
    in.checks.push_back(std::move(cheque));
  }
  checkReceipt(in, in.checks);
}

// Whether a sum read as a double (below) with `adding` more goes past kMaxSum; a party's
// sums (party_ledger.h) are held to it too.
inline bool passesLimit(double sum, std::int64_t adding) {
  return static_cast<long double>(sum) + static_cast<long double>(adding) > static_cast<long double>(kMaxSum);
}

[[noreturn]] inline void refuseSumPast(const char* what) {
  throw Invalid(std::string("با این ثبت، جمع ") + what + " از بیشترین مبلغی که سرور دقیق جمع می‌زند (" +
                rials(kMaxSum) + ") می‌گذرد؛ چیزی ذخیره نشد.");
}

// The sums of a table's amounts, as doubles: a double sums whole numbers below 2^53 exactly,
// and a sum at or past it stays at or past it, so the comparison is exact where it matters
// and no engine's integer sum overflows on books written before these checks. An invoice
// kind's payables are summed beside its totals: with VAT a payable may pass its total.
inline bool holdsPayable(std::string_view table) { return table != "receipts"; }
inline const char* sumQuery(const char* table) {
  static const std::string invoices = "SELECT coalesce(sum(CAST(total_amount AS DOUBLE PRECISION)), 0),"
                                      " coalesce(sum(CAST(payable AS DOUBLE PRECISION)), 0) FROM invoices",
                           sales = "SELECT coalesce(sum(CAST(total_amount AS DOUBLE PRECISION)), 0),"
                                   " coalesce(sum(CAST(payable AS DOUBLE PRECISION)), 0) FROM sales",
                           purchases = "SELECT coalesce(sum(CAST(total_amount AS DOUBLE PRECISION)), 0),"
                                       " coalesce(sum(CAST(payable AS DOUBLE PRECISION)), 0) FROM purchases",
                           receipts = "SELECT coalesce(sum(CAST(total_amount AS DOUBLE PRECISION)), 0) FROM receipts";
  const std::string_view t(table);
  return (t == "invoices" ? invoices : t == "sales" ? sales : t == "purchases" ? purchases : receipts).c_str();
}
constexpr const char* kSaleReceiptsSum =
    "SELECT coalesce(sum(CAST(total_amount AS DOUBLE PRECISION)), 0) FROM receipts WHERE sale_id = $1";

// What bounds a table's sum from above, each read through an index: at most (max id - min id + 1)
// records, none above the largest total, and no payable above twice it (its VAT at most the
// amount after discount, at 100%). A firm's books stay far below the limit by this bound, so a
// write sums its whole kind only when its amounts come near it.
inline std::string boundQuery(const char* table) {
  const std::string t(table);
  return "SELECT coalesce((SELECT max(id) FROM " + t + "), 0), coalesce((SELECT min(id) FROM " + t +
         "), 0), coalesce((SELECT max(total_amount) FROM " + t + "), 0)";
}

// Run inside the write, after the record is in: the totals of its kind, and a receipt's sales
// invoice's receipts, stay readable. The write's transaction is then rolled back by the throw.
template <class Session>
void refuseSumsPastLimit(Session& s, const char* table, std::optional<std::int64_t> saleId = std::nullopt) {
  if (saleId) {
    auto sale = s.prepare(kSaleReceiptsSum);
    sale.add(*saleId).step();
    if (sale.real(0) > static_cast<double>(kMaxSum)) refuseSumPast("دریافتی‌های این فاکتور فروش");
  }
  {
    auto bound = s.prepare(boundQuery(table));
    bound.step();
    const long double records = static_cast<long double>(bound.integer(0)) - bound.integer(1) + 1;
    const long double most = static_cast<long double>(bound.integer(2)) * (holdsPayable(table) ? 2 : 1);
    if (records * most <= static_cast<long double>(kMaxSum)) return;
  }
  auto all = s.prepare(sumQuery(table));
  all.step();
  if (all.real(0) > static_cast<double>(kMaxSum) || (holdsPayable(table) && all.real(1) > static_cast<double>(kMaxSum)))
    refuseSumPast("مبلغ‌های همهٔ رکوردهای این نوع");
}

}  // namespace tarnel::server::consistency
