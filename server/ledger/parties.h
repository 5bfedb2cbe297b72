// Customers and suppliers: who owes the firm and whom it owes. A sales invoice naming a party is
// what the party owes (debit); a purchase invoice naming it, what the firm owes (credit); a
// receipt against such a sales invoice, what came in (its cash and every cheque); a cheque of it
// that bounced or went back to the customer, an entry of its own that puts its amount back.
// A positive balance is what the party owes the firm. The statement's closing balance is thus
// the balances' `remainder` (a cheque in hand counts as paid, a bounced or returned one does
// not) of the party's sales less its purchases. A payment against such a purchase invoice is what
// went out (its cash and every cheque of the firm's own), and an issued cheque that bounced or was
// voided an entry that puts it back. Shared by both engines; queries in one text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ledger/cheques.h"
#include "ledger/payments.h"
#include "ledger/record_text.h"
#include "ledger/requests.h"

namespace tarnel::server::parties {

inline constexpr std::string_view kKinds[] = {"customer", "supplier", "both"};

// Every sum the server makes of a party's amounts stays exact in a JSON number.
constexpr std::int64_t kMaxSum = 9007199254740991;

[[noreturn]] void refuseMissingParty();
[[noreturn]] void refuseNamed(std::int64_t records);
[[noreturn]] void refuseInvoiceOfMissingParty();
[[noreturn]] void refuseTooLarge();

// a + b, refused (Invalid) past what a JSON number holds exactly.
inline std::int64_t plus(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r) || r > kMaxSum || r < -kMaxSum) refuseTooLarge();
  return r;
}

// The day's number counted from 1/01/01, by the leap years the dates are checked with: the
// difference of two is the days between them. `date` is a checked Jalali date.
std::int64_t dayNumber(std::string_view date);

inline const std::string& partyColumns() { return columns::selected<columns::kParty>(); }

template <class Row>
void writeParty(std::string& out, const Row& r) {
  records::ObjectText o(out);
  records::writeColumns<columns::kParty>(o, r);
}

// get_statement's queries, each of one party ($1). An invoice counts what it owes: its payable
// (its total less discounts, with VAT; the total itself for an invoice without VAT).
constexpr const char* kSalesOf =
    "SELECT id, invoice_no, date, description, payable FROM sales WHERE party_id = $1";
constexpr const char* kPurchasesOf =
    "SELECT id, invoice_no, date, description, payable FROM invoices WHERE party_id = $1";
constexpr const char* kReceiptsOf =
    "SELECT r.id, s.invoice_no, r.date, r.description, r.cash_amount FROM receipts r"
    " JOIN sales s ON s.id = r.sale_id WHERE s.party_id = $1";
constexpr const char* kChequesOf =
    "SELECT c.receipt_id, c.id, c.check_no, c.amount, c.check_date, c.bank, c.status, c.status_date, r.date"
    " FROM receipt_checks c JOIN receipts r ON r.id = c.receipt_id JOIN sales s ON s.id = r.sale_id"
    " WHERE s.party_id = $1";

constexpr const char* kPaymentsOf =
    "SELECT p.id, i.invoice_no, p.date, p.description, p.cash_amount FROM payments p"
    " JOIN invoices i ON i.id = p.invoice_id WHERE i.party_id = $1";
constexpr const char* kIssuedChequesOf =
    "SELECT c.payment_id, c.id, c.check_no, c.amount, c.check_date, c.bank, c.status, c.status_date, p.date"
    " FROM payment_checks c JOIN payments p ON p.id = c.payment_id JOIN invoices i ON i.id = p.invoice_id"
    " WHERE i.party_id = $1";

// One line of a statement. Within a day: sales, purchases, receipts, received cheques put back,
// payments, then issued cheques put back.
struct Entry {
  std::string date;
  int rank = 0;
  std::string_view entity;
  std::int64_t id = 0;
  std::string number;
  std::string description;
  std::int64_t debit = 0;
  std::int64_t credit = 0;
  std::string_view status;  // a cheque's
  std::string_view direction;  // "issued" for one of the firm's own cheques; empty for a received one
};

// The statement of `partyText` (the party's record) from the rows of the six queries above,
// between `from` and `to` (either empty: open).
template <class Rows>
std::string statementText(const std::string& partyText, const StatementIn& in, Rows& sales, Rows& purchases,
                          Rows& receipts, Rows& cheques, Rows& payments, Rows& issuedCheques) {
  std::vector<Entry> entries;
  // The firm's own cheques: each payment's sum, and an entry for each one put back.
  std::unordered_map<std::int64_t, std::int64_t> chequesOfPayment;
  while (issuedCheques.step()) {
    const std::int64_t amount = issuedCheques.integer(3);
    std::int64_t& sum = chequesOfPayment[issuedCheques.integer(0)];
    sum = plus(sum, amount);
    const cheques::Status* st = issued::findStatus(issuedCheques.textView(6));
    if (!st || st->counts != cheques::Counts::Bounced) continue;
    Entry e;
    e.date = std::string(issuedCheques.textView(7).empty() ? issuedCheques.textView(8) : issuedCheques.textView(7));
    e.rank = 5;
    e.entity = "cheque";
    e.id = issuedCheques.integer(1);
    e.number = std::string(issuedCheques.textView(2));
    e.description = std::string(st->label);
    e.credit = amount;
    e.status = st->code;
    e.direction = "issued";
    entries.push_back(std::move(e));
  }
  while (payments.step()) {
    Entry e;
    e.date = std::string(payments.textView(2));
    e.rank = 4;
    e.entity = "payment";
    e.id = payments.integer(0);
    e.number = std::string(payments.textView(1));
    e.description = std::string(payments.textView(3));
    auto c = chequesOfPayment.find(e.id);
    e.debit = plus(payments.integer(4), c == chequesOfPayment.end() ? 0 : c->second);
    entries.push_back(std::move(e));
  }
  std::unordered_map<std::int64_t, std::int64_t> chequesOfReceipt;
  std::string pending;
  while (cheques.step()) {
    const std::int64_t amount = cheques.integer(3);
    std::int64_t& sum = chequesOfReceipt[cheques.integer(0)];
    sum = plus(sum, amount);
    const cheques::Status* st = cheques::findStatus(cheques.textView(6));
    const cheques::Counts counts = st ? st->counts : cheques::Counts::Pending;
    if (counts == cheques::Counts::Bounced) {
      Entry e;
      // The day it came back; a cheque moved before that day was kept has its receipt's.
      e.date = std::string(cheques.textView(7).empty() ? cheques.textView(8) : cheques.textView(7));
      e.rank = 3;
      e.entity = "cheque";
      e.id = cheques.integer(1);
      e.number = std::string(cheques.textView(2));
      e.description = std::string(st->label);
      e.debit = amount;
      e.status = st->code;
      entries.push_back(std::move(e));
    } else if (counts == cheques::Counts::Pending) {
      if (!pending.empty()) pending += ',';
      records::ObjectText c(pending);
      c.integer("amount", amount);
      c.text("bank", cheques.textView(5));
      c.text("check_date", cheques.textView(4));
      c.text("check_no", cheques.textView(2));
      c.integer("id", cheques.integer(1));
      c.integer("receipt_id", cheques.integer(0));
      c.text("status", cheques.textView(6));
    }
  }
  auto invoices = [&](Rows& rows, int rank, std::string_view entity, bool debit) {
    while (rows.step()) {
      Entry e;
      e.date = std::string(rows.textView(2));
      e.rank = rank;
      e.entity = entity;
      e.id = rows.integer(0);
      e.number = std::string(rows.textView(1));
      e.description = std::string(rows.textView(3));
      (debit ? e.debit : e.credit) = rows.integer(4);
      entries.push_back(std::move(e));
    }
  };
  invoices(sales, 0, "sale", true);
  invoices(purchases, 1, "invoice", false);
  while (receipts.step()) {
    Entry e;
    e.date = std::string(receipts.textView(2));
    e.rank = 2;
    e.entity = "receipt";
    e.id = receipts.integer(0);
    e.number = std::string(receipts.textView(1));
    e.description = std::string(receipts.textView(3));
    auto c = chequesOfReceipt.find(e.id);
    e.credit = plus(receipts.integer(4), c == chequesOfReceipt.end() ? 0 : c->second);
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.date != b.date) return a.date < b.date;
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.id < b.id;
  });

  std::int64_t opening = 0, debits = 0, credits = 0;
  std::string listed = "[";
  bool first = true;
  std::int64_t balance = 0;
  for (const Entry& e : entries) {
    if (!in.to.empty() && e.date > in.to) break;
    const std::int64_t change = plus(e.debit, -e.credit);
    if (!in.from.empty() && e.date < in.from) {
      opening = plus(opening, change);
      balance = opening;
      continue;
    }
    balance = plus(balance, change);
    debits = plus(debits, e.debit);
    credits = plus(credits, e.credit);
    if (!first) listed += ',';
    first = false;
    records::ObjectText o(listed);
    o.integer("balance", balance);
    o.integer("credit", e.credit);
    o.text("date", e.date);
    o.integer("debit", e.debit);
    o.text("description", e.description);
    if (!e.direction.empty()) o.text("direction", e.direction);
    o.text("entity", e.entity);
    o.integer("id", e.id);
    o.text("number", e.number);
    if (!e.status.empty()) o.text("status", e.status);
  }
  listed += ']';

  std::string out;
  records::ObjectText o(out);
  o.integer("closing_balance", balance);
  o.key("entries") += listed;
  o.text("from", in.from);
  o.integer("opening_balance", opening);
  o.key("party") += partyText;
  o.key("pending_cheques") += '[';
  out += pending;
  out += ']';
  o.text("to", in.to);
  o.integer("total_credit", credits);
  o.integer("total_debit", debits);
  return out;
}

// list_party_balances' queries over the whole books; the sales' cash and cheques come from
// list_sale_balances' own (cheques.h), each newest sales invoice first.
constexpr const char* kBalanceParties = "SELECT id, name, kind, phone FROM parties ORDER BY id";
constexpr const char* kBalancePartySales =
    "SELECT id, party_id, date, payable FROM sales WHERE party_id IS NOT NULL ORDER BY id DESC";
// The purchase invoices of parties, newest first, with their payments' cash and cheques from
// list_purchase_balances' own (payments.h): what each still owes.
constexpr const char* kBalancePartyPurchases =
    "SELECT id, party_id, payable FROM invoices WHERE party_id IS NOT NULL ORDER BY id DESC";

// What one party's row adds up.
struct Owed {
  std::int64_t receivable = 0, payable = 0, in_hand = 0;
  std::int64_t buckets[4] = {0, 0, 0, 0};  // 0–30, 31–60, 61–90 and over 90 days
};

inline int bucketOf(std::int64_t days) { return days <= 30 ? 0 : days <= 60 ? 1 : days <= 90 ? 2 : 3; }

template <class Rows>
std::string balancesText(std::string_view asOf, Rows& parties, Rows& sales, Rows& cash, Rows& cheques,
                         Rows& purchases, Rows& purchaseCash, Rows& purchaseCheques) {
  std::unordered_map<std::int64_t, Owed> owed;
  const std::int64_t today = dayNumber(asOf);
  bool haveCash = cash.step(), haveCheque = cheques.step();
  while (sales.step()) {
    const std::int64_t id = sales.integer(0);
    cheques::Balance b;
    while (haveCash && cash.integer(0) > id) haveCash = cash.step();
    if (haveCash && cash.integer(0) == id) b.cash = ::tarnel::server::cheques::wholeSum(cash.real(1));
    while (haveCheque && cheques.integer(0) > id) haveCheque = cheques.step();
    for (; haveCheque && cheques.integer(0) == id; haveCheque = cheques.step())
      b.addCheque(cheques.textView(1), ::tarnel::server::cheques::wholeSum(cheques.real(2)));
    Owed& o = owed[sales.integer(1)];
    const std::int64_t remainder = plus(sales.integer(3), -plus(plus(b.cash, b.cleared), b.pending));
    o.receivable = plus(o.receivable, remainder);
    o.in_hand = plus(o.in_hand, b.pending);
    std::int64_t& bucket = o.buckets[bucketOf(today - dayNumber(sales.textView(2)))];
    bucket = plus(bucket, remainder);
  }
  payments::BalanceMerge paid(purchaseCash, purchaseCheques);
  while (purchases.step()) {
    const cheques::Balance b = paid.of(purchases.integer(0));
    Owed& o = owed[purchases.integer(1)];
    o.payable = plus(o.payable, plus(purchases.integer(2), -plus(plus(b.cash, b.cleared), b.pending)));
  }

  std::string out = "[";
  for (bool first = true; parties.step(); first = false) {
    if (!first) out += ',';
    const auto found = owed.find(parties.integer(0));
    const Owed o = found == owed.end() ? Owed{} : found->second;
    records::ObjectText r(out);
    r.integer("balance", plus(o.receivable, -o.payable));
    r.integer("cheques_in_hand", o.in_hand);
    r.text("kind", parties.textView(2));
    r.text("name", parties.textView(1));
    r.integer("overdue_0_30", o.buckets[0]);
    r.integer("overdue_31_60", o.buckets[1]);
    r.integer("overdue_61_90", o.buckets[2]);
    r.integer("overdue_over_90", o.buckets[3]);
    r.integer("party_id", parties.integer(0));
    r.integer("payable", o.payable);
    r.text("phone", parties.textView(3));
    r.integer("receivable", o.receivable);
  }
  out += ']';
  return out;
}

}  // namespace tarnel::server::parties
