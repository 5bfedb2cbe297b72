// The firm's own cheques, given with its payments: their statuses and which may follow which
// (one table, as the received cheques' in cheques.h), how a payment's edit finds its stored
// cheques again, what a status change may do, and the Sayad id each may carry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/cheques.h"
#include "ledger/payment_requests.h"

namespace tarnel::server::issued {

// Every status, issued (the one a new cheque has) first. Counts: what the status means for the
// purchase invoice the cheque pays; a bounced or voided cheque puts its amount back.
const std::vector<cheques::Status>& statuses();
const cheques::Status* findStatus(std::string_view code);
constexpr std::string_view kIssued = "issued";
bool mayBecome(std::string_view from, std::string_view to);
// Whether a cheque of this status counts as paid (issued or cleared).
bool countsPaid(std::string_view status);

// What an issued cheque holds beyond what its payment's payload sends.
struct State {
  std::string status{kIssued};
  std::string status_date;
  std::string note;
  std::int64_t version = 1;
};

// A payment's cheque as an edit of the payment finds it, in id order.
struct Stored {
  std::int64_t id = 0;
  IssuedChequeIn now;  // as stored
  std::string status;
};

// What an edit of a payment does to its cheques; as cheques::Plan for receipts.
struct Plan {
  struct Matched {
    std::int64_t id;
    IssuedChequeIn now;  // the payload's cheque, with what it leaves out kept
    bool changed;
    std::string status;
  };
  std::vector<Matched> matched;
  std::vector<IssuedChequeIn> added;
  std::vector<std::int64_t> removed;
};

// Matches each payload cheque to a stored one by its number (trimmed, each at most once, in
// order). Throws Invalid, naming it, when a cheque no longer issued would change or leave.
Plan plan(const std::vector<Stored>& stored, const std::vector<IssuedChequeIn>& given);
// Refuses the delete of a payment holding a cheque no longer issued.
void refuseDeleteUnlessIssued(const std::vector<Stored>& stored);

// Applies update_cheque's request (status, bank, note, status date) to an issued cheque: Invalid
// when the move is not in the table; no status date falls before `paymentDate`.
void applyChange(State& state, std::string& bank, const ChequeChangeIn& in, const std::string& today,
                 const std::string& paymentDate);

// A Sayad id is exactly 16 ASCII digits, or empty for none.
bool isSayadId(std::string_view s);
// «شناسهٔ صیادی … پیش‌تر برای چک دیگری ثبت شده است.», with data {"sayad_id"}.
[[noreturn]] void refuseTakenSayad(const std::string& sayad);

}  // namespace tarnel::server::issued
