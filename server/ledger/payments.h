// Money out: a payment against a purchase invoice, in cash and the firm's own cheques. What its
// row holds of a desk's request, what every stored payment adds up to, what each purchase
// invoice still owes (list_purchase_balances) and the texts of payments and issued cheques.
// Shared by both engines; queries in one text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ledger/cheques.h"
#include "ledger/columns.h"
#include "ledger/issued_cheques.h"
#include "ledger/payment_requests.h"
#include "ledger/record_text.h"
#include "ledger/rows.h"

namespace tarnel::server::payments {

inline constexpr rows::Member<PaymentIn> kPaymentIn[] = {
    {.column = "invoice_id", .ref = &PaymentIn::invoice_id},
    {.column = "date", .text = &PaymentIn::date},
    {.column = "description", .text = &PaymentIn::description},
    {.column = "total_amount", .integer = &PaymentIn::total_amount},
    {.column = "cash_amount", .integer = &PaymentIn::cash_amount},
    {.column = "non_cash_amount", .integer = &PaymentIn::non_cash_amount},
};
inline constexpr rows::Member<IssuedChequeIn> kIssuedChequeIn[] = {
    {.column = "check_no", .text = &IssuedChequeIn::check_no},
    {.column = "amount", .integer = &IssuedChequeIn::amount, .given = &IssuedChequeIn::amount_given},
    {.column = "check_date", .text = &IssuedChequeIn::check_date, .given = &IssuedChequeIn::check_date_given},
    {.column = "bank", .text = &IssuedChequeIn::bank, .given = &IssuedChequeIn::bank_given},
    {.column = "sayad_id", .text = &IssuedChequeIn::sayad_id, .given = &IssuedChequeIn::sayad_given},
};
inline constexpr rows::Member<issued::State> kIssuedState[] = {
    {.column = "status", .text = &issued::State::status},
    {.column = "status_date", .text = &issued::State::status_date},
    {.column = "note", .text = &issued::State::note},
    {.column = "version", .integer = &issued::State::version},
};
static_assert(rows::membersMatch(columns::kPayment, kPaymentIn));
static_assert(rows::membersMatch(columns::kIssuedCheque, kIssuedChequeIn));
static_assert(rows::membersMatch(columns::kIssuedCheque, kIssuedState, false));

template <class Put>
void payment(Put& put, std::int64_t id, const PaymentIn& in, const rows::Stamps& s) {
  rows::putRow(put, columns::kPayment, kPaymentIn, in, [&](std::string_view name) {
    if (name == "id") return put(name, id), true;
    return rows::putStamp(put, name, s);
  });
}

// `id` empty for a new cheque.
template <class Put>
void cheque(Put& put, std::optional<std::int64_t> id, std::int64_t owner, const IssuedChequeIn& c,
            const issued::State& st) {
  rows::putRow(put, columns::kIssuedCheque, kIssuedChequeIn, c, [&](std::string_view name) {
    if (name == "id") return put(name, id), true;
    if (name == "payment_id") return put(name, owner), true;
    const rows::Member<issued::State>* m = rows::memberOf(kIssuedState, name);
    return m && (rows::putMember(put, name, *m, st), true);
  });
}

// The refusals, in the user's words.
[[noreturn]] void refuseMissingInvoice();
[[noreturn]] void refuseOverOwed(std::int64_t owed);
[[noreturn]] void refuseInvoiceWithPayments(std::int64_t payments);
[[noreturn]] void refusePaymentOfMissingInvoice();
[[noreturn]] void refusePayableBelowPaid(std::int64_t paid);
// "۱۲٬۰۰۰": Persian digits, grouped by three.
std::string groupedPersian(std::int64_t n);

// The sums every stored payment keeps: total = cash + cheques, non-cash = the cheques, not 0.
void checkSums(const PaymentIn& in, const std::vector<IssuedChequeIn>& checks);
// No two cheques of one payment share a Sayad id.
void refuseRepeatedSayad(const std::vector<IssuedChequeIn>& checks);

// What an issued cheque's status does to the money its purchase invoice has paid.
inline void addCheque(cheques::Balance& b, std::string_view status, std::int64_t amount) {
  const cheques::Status* s = issued::findStatus(status);
  switch (s ? s->counts : cheques::Counts::Pending) {
    case cheques::Counts::Pending: b.pending += amount; break;
    case cheques::Counts::Cleared: b.cleared += amount; break;
    case cheques::Counts::Bounced: b.bounced += amount; break;
  }
}

// list_purchase_balances' queries, each ordered by purchase invoice newest first. Sums as
// doubles, as the sales' balances (cheques.h).
constexpr const char* kBalanceInvoicesQuery =
    "SELECT id, invoice_no, date, description, total_amount, payable FROM invoices ORDER BY id DESC";
constexpr const char* kBalanceCashQuery =
    "SELECT invoice_id, sum(CAST(cash_amount AS DOUBLE PRECISION)) FROM payments"
    " GROUP BY invoice_id ORDER BY invoice_id DESC";
constexpr const char* kBalanceChequesQuery =
    "SELECT p.invoice_id, c.status, sum(CAST(c.amount AS DOUBLE PRECISION)) FROM payment_checks c"
    " JOIN payments p ON p.id = c.payment_id GROUP BY p.invoice_id, c.status ORDER BY p.invoice_id DESC";

// The cash and cheques of one purchase invoice ($1) but those of one payment ($2; 0 for none).
constexpr const char* kInvoiceCashQuery =
    "SELECT coalesce(sum(CAST(cash_amount AS DOUBLE PRECISION)), 0) FROM payments WHERE invoice_id = $1 AND id <> $2";
constexpr const char* kInvoiceChequesQuery =
    "SELECT c.status, sum(CAST(c.amount AS DOUBLE PRECISION)) FROM payment_checks c JOIN payments p"
    " ON p.id = c.payment_id WHERE p.invoice_id = $1 AND p.id <> $2 GROUP BY c.status";

// Walks the rows of kBalanceCashQuery and kBalanceChequesQuery (or the like, keyed on their
// first column and newest first) along invoices given newest first.
template <class Rows>
class BalanceMerge {
 public:
  BalanceMerge(Rows& cash, Rows& cheques) : cash_(cash), cheques_(cheques), haveCash_(cash.step()), haveCheque_(cheques.step()) {}
  cheques::Balance of(std::int64_t id) {
    cheques::Balance b;
    while (haveCash_ && cash_.integer(0) > id) haveCash_ = cash_.step();
    if (haveCash_ && cash_.integer(0) == id) b.cash = cheques::wholeSum(cash_.real(1));
    while (haveCheque_ && cheques_.integer(0) > id) haveCheque_ = cheques_.step();
    for (; haveCheque_ && cheques_.integer(0) == id; haveCheque_ = cheques_.step())
      addCheque(b, cheques_.textView(1), cheques::wholeSum(cheques_.real(2)));
    return b;
  }

 private:
  Rows& cash_;
  Rows& cheques_;
  bool haveCash_, haveCheque_;
};

// Every purchase invoice with its balance, newest first, row by row as list_sale_balances.
template <class Rows>
std::string balancesText(Rows& invoices, Rows& cash, Rows& cheques) {
  std::string out = "[";
  BalanceMerge<Rows> merge(cash, cheques);
  for (bool first = true; invoices.step(); first = false) {
    const std::int64_t id = invoices.integer(0);
    const cheques::Balance b = merge.of(id);
    if (!first) out += ',';
    records::ObjectText o(out);
    const std::int64_t payable = invoices.integer(5);
    o.integer("bounced", b.bounced);
    o.integer("cash", b.cash);
    o.integer("cleared", b.cleared);
    o.text("date", invoices.textView(2));
    o.text("description", invoices.textView(3));
    o.integer("invoice_id", id);
    o.text("invoice_no", invoices.textView(1));
    o.integer("payable", payable);
    o.integer("pending", b.pending);
    o.integer("remainder", b.remainder(payable));
    o.integer("total_amount", invoices.integer(4));
  }
  out += ']';
  return out;
}

// What a payment's text shows of its purchase invoice: its current number and what it owes now.
struct InvoiceNow {
  std::string invoice_no;
  std::int64_t remainder = 0;
};

inline const std::string& paymentColumns() { return columns::selected<columns::kPayment>(); }
inline const std::string& chequeColumns() { return columns::selected<columns::kIssuedCheque>(); }
inline constexpr std::array<std::string_view, 3> kPaymentExtras{"checks", "invoice_no", "invoice_remainder"};

template <class Cheque>
void writeCheque(std::string& out, const Cheque& c) {
  records::ObjectText o(out);
  records::writeColumns<columns::kIssuedCheque>(o, c);
}

// A payment row of `r` with its cheques, which `checks` writes into the list it is given.
template <class Row, class WriteCheques>
void writePayment(std::string& out, const Row& r, const InvoiceNow& inv, WriteCheques&& checks) {
  records::ObjectText o(out);
  records::writeColumns<columns::kPayment, kPaymentExtras>(o, r, {}, [&](records::ObjectText& t, auto which) {
    constexpr int k = decltype(which)::value;
    if constexpr (k == 0) {
      t.key("checks") += '[';
      checks(out);
      out += ']';
    } else if constexpr (k == 1) {
      t.text("invoice_no", inv.invoice_no);
    } else {
      t.integer("invoice_remainder", inv.remainder);
    }
  });
}

// What a listed issued cheque shows of its payment and purchase invoice, by payment id.
constexpr const char* kChequeOwnerQuery =
    "SELECT p.id, p.date, p.invoice_id, i.invoice_no, pt.name FROM payments p JOIN invoices i ON i.id = p.invoice_id"
    " LEFT JOIN parties pt ON pt.id = i.party_id";
constexpr const char* kOwnerOfCheque = " WHERE p.id = (SELECT payment_id FROM payment_checks WHERE id = $1)";

struct ChequeOwner {
  std::string payment_date;
  std::int64_t invoice_id = 0;
  std::string invoice_no;
  std::optional<std::string> party_name;
};
template <class Row>
ChequeOwner chequeOwner(const Row& r) {
  return {std::string(r.textView(1)), r.integer(2), std::string(r.textView(3)),
          r.isNull(4) ? std::nullopt : std::optional<std::string>(r.textView(4))};
}

inline constexpr std::array<std::string_view, 5> kListedExtras{"direction", "invoice_id", "invoice_no", "party_name",
                                                              "payment_date"};

// An issued cheque as list_cheques gives it.
template <class Row>
void writeListedCheque(std::string& out, const ChequeOwner& o, const Row& c) {
  records::ObjectText w(out);
  records::writeColumns<columns::kIssuedCheque, kListedExtras>(w, c, {}, [&](records::ObjectText& t, auto which) {
    constexpr int k = decltype(which)::value;
    if constexpr (k == 0) t.text("direction", "issued");
    else if constexpr (k == 1) t.integer("invoice_id", o.invoice_id);
    else if constexpr (k == 2) t.text("invoice_no", o.invoice_no);
    else if constexpr (k == 3) {
      if (o.party_name) t.text("party_name", *o.party_name);
    } else t.text("payment_date", o.payment_date);
  });
}

constexpr int kChequeIdAt = columns::at(columns::kIssuedCheque, "id");
constexpr int kChequeOwnerAt = columns::at(columns::kIssuedCheque, "payment_id");
constexpr int kChequeDueAt = columns::at(columns::kIssuedCheque, "check_date");

// Every issued cheque of `cheques` (rows of chequeColumns()) with its owner from `owners`, each
// handed to `add(due, id, write)` for list_cheques to order among the received ones.
template <class Rows, class Add>
void addListedCheques(Rows& owners, Rows& cheques, Add&& add) {
  std::unordered_map<std::int64_t, ChequeOwner> ownerOf;
  while (owners.step()) ownerOf.emplace(owners.integer(0), chequeOwner(owners));
  while (cheques.step()) {
    auto o = ownerOf.find(cheques.integer(kChequeOwnerAt));
    if (o == ownerOf.end()) continue;  // never: a payment's cheques go with it
    add(cheques.textView(kChequeDueAt), cheques.integer(kChequeIdAt),
        [&](std::string& texts) { writeListedCheque(texts, o->second, cheques); });
  }
}

}  // namespace tarnel::server::payments
