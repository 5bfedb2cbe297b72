// Money in as it comes, the same on both engines: a receipt takes part of what its sales invoice
// still owes, never more (nor does a bounced cheque brought back, nor a sales invoice made
// smaller); the receipt shows that invoice as it is now (its number, what it still owes); a
// received cheque's Sayad id is 16 digits and no two live received cheques share one.
// What an invoice still owes is list_sale_balances' remainder (cheques.h): its payable less the
// cash and the cheques not bounced or returned of its receipts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "json/value.h"
#include "json/writer.h"
#include "ledger/cheques.h"
#include "ledger/history.h"
#include "ledger/issued_cheques.h"
#include "ledger/payment_requests.h"
#include "ledger/payments.h"
#include "ledger/record_text.h"
#include "ledger/requests.h"
#include "ledger/rows.h"
#include "ledger/rules.h"

namespace tarnel::server::money_in {

[[noreturn]] inline void refuseOverOwed(std::int64_t owed) {
  throw RefusedWithData("مبلغ دریافتی از ماندهٔ فاکتور بیشتر است؛ ماندهٔ فاکتور " + payments::groupedPersian(owed) +
                            " ریال است.",
                        "{\"owed\":" + std::to_string(owed) + "}");
}

// {"sayad_id":"…"}: the id a refusal names, for the desk to mark its cheque.
inline std::string sayadData(const std::string& id) {
  json::Value d = json::Value::object();
  d.set("sayad_id", id);
  return json::write(d);
}

// Each cheque's Sayad id is empty or well formed, and the receipt names none twice.
inline void checkSayadIds(const std::vector<ChequeIn>& checks) {
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const std::string& id = checks[i].sayad_id;
    if (id.empty()) continue;
    if (!issued::isSayadId(id))
      throw RefusedWithData("شناسهٔ صیادی چک " + rules::persianNumber(static_cast<std::int64_t>(i + 1)) +
                                " («checks[" + std::to_string(i + 1) + "].sayad_id») باید ۱۶ رقم باشد؛ چیزی ذخیره نشد.",
                            sayadData(id));
    if (!seen.insert(id).second) issued::refuseTakenSayad(id);
  }
}

// No cheque of another receipt holds one of `checks`' Sayad ids (`receipt` 0 for a new receipt).
// Run inside the write; the books' unique index is the last word.
template <class Session>
void refuseTakenSayads(Session& s, const std::vector<ChequeIn>& checks, std::int64_t receipt) {
  auto taken = s.prepare("SELECT 1 FROM receipt_checks WHERE sayad_id = $1 AND receipt_id <> $2");
  for (const ChequeIn& c : checks) {
    if (c.sayad_id.empty()) continue;
    taken.add(c.sayad_id).add(receipt);
    if (taken.step()) issued::refuseTakenSayad(c.sayad_id);
    taken.reset();
  }
}

// What the receipts of the sales invoice `sale` took of it, the receipt `leftOut` (0 for none) left out.
template <class Session>
std::int64_t receivedBy(Session& s, std::int64_t sale, std::int64_t leftOut) {
  cheques::Balance b;
  auto cash = s.prepare("SELECT coalesce(sum(CAST(cash_amount AS DOUBLE PRECISION)), 0) FROM receipts"
                        " WHERE sale_id = $1 AND id <> $2");
  cash.add(sale).add(leftOut).step();
  b.cash = cheques::wholeSum(cash.real(0));
  auto checks = s.prepare("SELECT c.status, sum(CAST(c.amount AS DOUBLE PRECISION)) FROM receipt_checks c"
                          " JOIN receipts r ON r.id = c.receipt_id WHERE r.sale_id = $1 AND r.id <> $2 GROUP BY c.status");
  checks.add(sale).add(leftOut);
  while (checks.step()) b.addCheque(checks.textView(0), cheques::wholeSum(checks.real(1)));
  return b.cash + b.cleared + b.pending;
}

// What the sales invoice `sale` still owes with the receipt `leftOut` left out; less than 0 when
// its receipts took more (books of before these rules).
template <class Session>
std::int64_t remainderLeavingOut(Session& s, std::int64_t sale, std::int64_t leftOut) {
  auto payable = s.prepare("SELECT payable FROM sales WHERE id = $1");
  payable.add(sale);
  if (!payable.step()) return 0;
  return payable.integer(0) - receivedBy(s, sale, leftOut);
}

// An edit of a sales invoice never leaves it owing less than its receipts took.
template <class Session>
void refusePayableBelowReceived(Session& s, std::int64_t sale, std::int64_t payable) {
  const std::int64_t received = receivedBy(s, sale, 0);
  if (payable < received)
    throw RefusedWithData("برای این فاکتور فروش " + payments::groupedPersian(received) +
                              " ریال دریافت شده است و مبلغ قابل دریافت آن از این کمتر نمی‌شود؛ چیزی ذخیره نشد.",
                          "{\"received\":" + std::to_string(received) + "}");
}

// Whether a received cheque of `status` counts towards its sales invoice (bounced and returned do not).
inline bool counts(std::string_view status) {
  const cheques::Status* st = cheques::findStatus(status);
  return !st || st->counts != cheques::Counts::Bounced;
}

// What a receipt counts towards its invoice: its cash and its cheques but those bounced or
// returned (`statuses` beside `checks`, in hand for a new cheque).
inline std::int64_t counted(std::int64_t cash, const std::vector<ChequeIn>& checks,
                            const std::vector<std::string>& statuses) {
  cheques::Balance b;
  for (std::size_t i = 0; i < checks.size(); ++i)
    b.addCheque(i < statuses.size() ? std::string_view(statuses[i]) : cheques::kInHand, checks[i].amount);
  return cash + b.cleared + b.pending;
}

// Refuses a receipt counting more than its sales invoice still owes without it; for a bounced
// cheque that counts again after a move, `counts` is its amount and no receipt is left out.
template <class Session>
void refuseOverOwed(Session& s, const std::optional<std::int64_t>& sale, std::int64_t receipt, std::int64_t counts) {
  if (!sale || counts == 0) return;
  const std::int64_t owed = std::max<std::int64_t>(remainderLeavingOut(s, *sale, receipt), 0);
  if (counts > owed) refuseOverOwed(owed);
}

// " IN (3,2,1)": ids the database gave, so they are safe to write into the statement.
inline std::string inList(const std::vector<std::int64_t>& ids) {
  std::string out = " IN (";
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
  return out + ")";
}

// The sales invoices `only` names (every one when null) as receipts show them now.
template <class Session>
records::SalesNow salesNow(Session& s, const std::vector<std::int64_t>* only = nullptr) {
  records::SalesNow out;
  if (only && only->empty()) return out;
  const std::string in = only ? inList(*only) : "";
  auto sales = s.prepare(records::sql("SELECT id, invoice_no, payable FROM sales", only ? " WHERE id" + in : ""));
  auto cash = s.prepare(records::sql("SELECT sale_id, sum(CAST(cash_amount AS DOUBLE PRECISION)) FROM receipts",
                                     only ? " WHERE sale_id" + in : " WHERE sale_id IS NOT NULL", " GROUP BY sale_id"));
  auto checks = s.prepare(records::sql("SELECT r.sale_id, c.status, sum(CAST(c.amount AS DOUBLE PRECISION)) FROM receipt_checks c"
                                       " JOIN receipts r ON r.id = c.receipt_id",
                                       only ? " WHERE r.sale_id" + in : " WHERE r.sale_id IS NOT NULL",
                                       " GROUP BY r.sale_id, c.status"));
  std::unordered_map<std::int64_t, cheques::Balance> balances;
  while (cash.step()) balances[cash.integer(0)].cash = cheques::wholeSum(cash.real(1));
  while (checks.step()) balances[checks.integer(0)].addCheque(checks.textView(1), cheques::wholeSum(checks.real(2)));
  while (sales.step()) {
    const auto b = balances.find(sales.integer(0));
    out[sales.integer(0)] = {std::string(sales.textView(1)),
                             (b == balances.end() ? cheques::Balance{} : b->second).remainder(sales.integer(2))};
  }
  return out;
}

// The sales invoice of the receipts `receipts` (ids), each once.
template <class Session>
std::vector<std::int64_t> salesOf(Session& s, const std::vector<std::int64_t>& receipts) {
  std::vector<std::int64_t> out;
  if (receipts.empty()) return out;
  auto r = s.prepare("SELECT DISTINCT sale_id FROM receipts WHERE sale_id IS NOT NULL AND id" + inList(receipts));
  while (r.step()) out.push_back(r.integer(0));
  return out;
}

// A deleted receipt comes back only as it could be saved now: its cheques' Sayad ids free and
// well formed, and no more than its sales invoice still owes (`kept` its kept record).
template <class Session>
void checkRestored(Session& s, const json::Value& kept, std::int64_t id) {
  std::vector<ChequeIn> checks;
  std::vector<std::string> statuses;
  for (const json::Value& c : history::keptList(kept, "checks")) {
    ChequeIn cheque;
    rows::Assign<ChequeIn, decltype(rows::kChequeIn)> into{cheque, rows::kChequeIn};
    history::keptRow(c, columns::kCheque, into, [](std::string_view, auto&) { return false; });
    const json::Value* status = c.find("status");
    statuses.push_back(status && status->isString() ? status->asString() : std::string(cheques::kInHand));
    checks.push_back(std::move(cheque));
  }
  checkSayadIds(checks);
  refuseTakenSayads(s, checks, id);
  refuseOverOwed(s, history::keptMaybe(kept, "sale_id"), id,
                 counted(history::keptInteger(kept, "cash_amount"), checks, statuses));
}

}  // namespace tarnel::server::money_in
