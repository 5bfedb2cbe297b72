#include "ledger/payments.h"

#include <set>

#include "ledger/consistency.h"
#include "ledger/rules.h"

namespace tarnel::server::payments {

std::string groupedPersian(std::int64_t n) {
  const std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out = n < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += "٬";
    out += rules::persianNumber(digits[i] - '0');
  }
  return out;
}

void refuseMissingInvoice() {
  throw Invalid("فاکتور خریدی که این پرداختی به آن اشاره می‌کند («invoice_id») وجود ندارد.");
}

void refuseOverOwed(std::int64_t owed) {
  const std::int64_t shown = owed < 0 ? 0 : owed;
  throw RefusedWithData("مبلغ پرداختی از ماندهٔ فاکتور خرید بیشتر است؛ ماندهٔ فاکتور " + groupedPersian(shown) +
                            " ریال است.",
                        "{\"owed\":" + std::to_string(shown) + "}");
}

void refuseInvoiceWithPayments(std::int64_t payments) {
  throw Invalid(rules::persianNumber(payments) +
                " پرداختی به این فاکتور خرید اشاره می‌کند؛ پیش از حذف فاکتور، آن پرداختی‌ها را حذف یا به فاکتور دیگری منتقل کنید.");
}

void refusePaymentOfMissingInvoice() {
  throw Invalid("فاکتور خرید این پرداختی دیگر وجود ندارد؛ نخست آن فاکتور را بازگردانید.");
}

void refusePayableBelowPaid(std::int64_t paid) {
  throw RefusedWithData("برای این فاکتور خرید " + groupedPersian(paid) +
                            " ریال پرداخت شده است و مبلغ قابل پرداخت آن از این کمتر نمی‌شود؛ چیزی ذخیره نشد.",
                        "{\"paid\":" + std::to_string(paid) + "}");
}

void checkSums(const PaymentIn& in, const std::vector<IssuedChequeIn>& checks) {
  using consistency::rials;
  std::int64_t cheques = 0;
  for (const IssuedChequeIn& c : checks) cheques += c.amount;  // each at most 10^15, a request at most 2 MB
  if (in.non_cash_amount != cheques)
    throw Invalid("مبلغ غیرنقد («non_cash_amount») " + rials(in.non_cash_amount) + " است، اما جمع چک‌ها " +
                  rials(cheques) + " است؛ چیزی ذخیره نشد.");
  if (in.cash_amount + cheques != in.total_amount)
    throw Invalid("مبلغ کل پرداختی («total_amount») " + rials(in.total_amount) + " است، اما نقد و چک‌ها روی هم " +
                  rials(in.cash_amount + cheques) + " است؛ چیزی ذخیره نشد.");
  if (in.total_amount == 0) throw Invalid("مبلغ پرداختی صفر است؛ چیزی ذخیره نشد.");
}

void refuseRepeatedSayad(const std::vector<IssuedChequeIn>& checks) {
  std::set<std::string> seen;
  for (const IssuedChequeIn& c : checks)
    if (!c.sayad_id.empty() && !seen.insert(c.sayad_id).second) issued::refuseTakenSayad(c.sayad_id);
}

}  // namespace tarnel::server::payments
