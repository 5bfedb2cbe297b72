// A cheque's life after it came in with a receipt: its statuses and which may follow which,
// how a receipt's edit finds its stored cheques again, what a status change may do, and what
// each sales invoice has received. Shared by both engines; the statuses live in one table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/requests.h"
#include "ledger/record_text.h"

namespace tarnel::server::cheques {

// What a cheque's status means for the sales invoice it pays.
enum class Counts { Pending, Cleared, Bounced };

struct Status {
  std::string_view code;   // on the wire and in the books
  std::string_view label;  // what the user reads
  std::vector<std::string_view> next;  // the statuses it may become; none for a final one
  Counts counts;
};

// Every status, in_hand (the one a new cheque has) first.
const std::vector<Status>& statuses();
const Status* findStatus(std::string_view code);
constexpr std::string_view kInHand = "in_hand";
bool mayBecome(std::string_view from, std::string_view to);

// What a cheque holds beyond its number, amount, date and bank, which only update_cheque
// changes (and a restore brings back).
struct State {
  std::string status{kInHand};
  std::string status_date;
  std::string note;
  std::string endorsed_to;
  std::int64_t version = 1;
};

// A receipt's cheque as an update of the receipt finds it, in id order.
struct Stored {
  std::int64_t id = 0;
  std::string check_no;
  std::int64_t amount = 0;
  std::string check_date;
  std::string bank;
  std::string status;
  std::string sayad_id;
  std::string drawer;
};

// What an update of a receipt does to its cheques.
struct Plan {
  // A payload cheque matched by its number to a stored one, which it updates in place.
  struct Matched {
    std::int64_t id;
    ChequeIn now;        // the payload's cheque, with the bank it keeps
    bool changed;       // amount, date, bank, Sayad id or drawer: its version goes up
    bool newSayad;      // its Sayad id is another than the stored one
  };
  std::vector<Matched> matched;
  std::vector<ChequeIn> added;
  std::vector<std::int64_t> removed;
  std::vector<ChequeIn> whole;  // the receipt's cheques after the update, in the payload's order
  std::vector<std::string> statuses;  // each of whole's: a kept cheque's own, in hand for a new one
};

// Matches each payload cheque to a stored one by its number (trimmed, each stored cheque at
// most once, in order). Throws Invalid, naming it, when a stored cheque left out is no longer
// in hand: such a cheque cannot leave the receipt.
Plan plan(const std::vector<Stored>& stored, const std::vector<ChequeIn>& given);

// Refuses the delete of a receipt holding a cheque no longer in hand (`stored` its cheques).
void refuseDeleteUnlessInHand(const std::vector<Stored>& stored);

// Applies update_cheque's request to a cheque with `state` and `bank`: Invalid when the
// change is not allowed. `today` is the server's Jalali date, for a status change that names
// none; no status date falls before `receiptDate`, the date of the cheque's receipt.
void applyChange(State& state, std::string& bank, const ChequeChangeIn& in, const std::string& today,
                 const std::string& receiptDate);
// Of two valid Jalali dates, whether `a` is the earlier.
bool jalaliBefore(std::string_view a, std::string_view b);
// Whether a text shows anything: more than spaces, joiners and direction marks.
bool drawsSomething(std::string_view s);

// One sales invoice's money as list_sale_balances gives it.
struct Balance {
  std::int64_t cash = 0;
  std::int64_t cleared = 0;
  std::int64_t pending = 0;
  std::int64_t bounced = 0;
  void addCheque(std::string_view status, std::int64_t amount);
  std::int64_t remainder(std::int64_t owed) const { return owed - cash - cleared - pending; }
};

// A sum read as a double, as a whole number of rials; one past 2^60 (books planted past every
// check) is held there, so the remainder's arithmetic cannot overflow.
inline std::int64_t wholeSum(double d) {
  constexpr double kMost = 1152921504606846976.0;
  return d >= kMost ? static_cast<std::int64_t>(kMost) : d <= 0 ? 0 : static_cast<std::int64_t>(d);
}

// list_sale_balances' queries, the same text on both engines, each ordered by sales invoice
// newest first: the sales invoices, their receipts' cash, their cheques' sums by status.
constexpr const char* kBalanceSalesQuery =
    "SELECT id, invoice_no, date, description, total_amount, payable FROM sales ORDER BY id DESC";
// The sums are doubles (exact below 2^53, which every write keeps them under), so books written
// before that rule are still answered rather than overflow an engine's integer sum.
constexpr const char* kBalanceCashQuery =
    "SELECT sale_id, sum(CAST(cash_amount AS DOUBLE PRECISION)) FROM receipts WHERE sale_id IS NOT NULL"
    " GROUP BY sale_id ORDER BY sale_id DESC";
constexpr const char* kBalanceChequesQuery =
    "SELECT r.sale_id, c.status, sum(CAST(c.amount AS DOUBLE PRECISION)) FROM receipt_checks c"
    " JOIN receipts r ON r.id = c.receipt_id WHERE r.sale_id IS NOT NULL"
    " GROUP BY r.sale_id, c.status ORDER BY r.sale_id DESC";

// The list of every sales invoice with its balance, from the rows of the three queries above,
// matched like a merge.
template <class Rows>
std::string saleBalancesText(Rows& sales, Rows& cash, Rows& cheques) {
  std::string out = "[";
  bool haveCash = cash.step(), haveCheque = cheques.step();
  for (bool first = true; sales.step(); first = false) {
    const std::int64_t id = sales.integer(0);
    Balance b;
    while (haveCash && cash.integer(0) > id) haveCash = cash.step();
    if (haveCash && cash.integer(0) == id) b.cash = wholeSum(cash.real(1));
    while (haveCheque && cheques.integer(0) > id) haveCheque = cheques.step();
    for (; haveCheque && cheques.integer(0) == id; haveCheque = cheques.step())
      b.addCheque(cheques.textView(1), wholeSum(cheques.real(2)));
    if (!first) out += ',';
    records::ObjectText o(out);
    // What the invoice owes is its payable: its total less discounts, with VAT.
    const std::int64_t total = sales.integer(4), payable = sales.integer(5);
    o.integer("bounced", b.bounced);
    o.integer("cash", b.cash);
    o.integer("cleared", b.cleared);
    o.text("date", sales.textView(2));
    o.text("description", sales.textView(3));
    o.text("invoice_no", sales.textView(1));
    o.integer("payable", payable);
    o.integer("pending", b.pending);
    o.integer("remainder", b.remainder(payable));
    o.integer("sale_id", id);
    o.integer("total_amount", total);
  }
  out += ']';
  return out;
}

}  // namespace tarnel::server::cheques
