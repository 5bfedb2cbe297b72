// What a desk asks the ledger to write, once its payload was read and checked (api/payload.h),
// and what the ledger refuses: plain structs, no JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::server {

// A request the server refuses; `what()` is the Persian sentence shown to the user.
struct Invalid : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct LineIn {
  std::string product_name;
  double quantity = 0;
  std::int64_t unit_price = 0;
  std::int64_t line_total = 0;
  std::string description;
  bool description_given = false;  // false: an update keeps the stored line's description
  std::optional<std::int64_t> product_id;  // the product the line names, if any
  bool product_id_given = false;  // false: an update keeps the stored line's product
  // VAT (ledger/vat.h): rials off line_total, the rate in per cent and the VAT the server
  // works out; a desk that sends none of the first two keeps a stored line's on an update.
  std::int64_t discount = 0;
  std::int64_t vat_rate = 0;
  std::int64_t vat_amount = 0;
  bool vat_given = false;  // either of the two below
  bool discount_given = false, vat_rate_given = false;
  std::optional<std::int64_t> sent_vat_amount;  // what the desk worked out, checked against ours
};

struct InvoiceIn {
  std::string invoice_no;
  std::string order_no;
  bool order_no_given = false;  // false: an update keeps the stored order number
  std::string date;
  std::string description;
  std::vector<LineIn> lines;
  std::int64_t total_amount = 0;
  double total_qty = 0;
  // The server's sums of the lines' VAT (vat::settle); a desk's own figures, when it sent
  // them, must agree.
  std::int64_t discount_total = 0;
  std::int64_t vat_total = 0;
  std::int64_t payable = 0;
  std::string settlement;  // "cash", "credit", "mixed", or "" when not stated
  bool settlement_given = false;  // false: an update keeps the stored settlement
  std::optional<std::int64_t> sent_discount_total, sent_vat_total, sent_payable;
  std::optional<std::int64_t> party_id;  // the customer or supplier, when the invoice names one
  bool party_id_given = false;           // false: an update keeps the stored party
};

struct ChequeIn {
  std::string check_no;
  std::int64_t amount = 0;
  std::string check_date;
  std::string bank;  // trimmed; empty when not given (an update then keeps the stored bank)
  std::string sayad_id;  // the national cheque id, 16 digits, or empty
  std::string drawer;    // who signed it, when not the customer
  bool sayad_id_given = false, drawer_given = false;  // false: an update keeps the stored one
  // false: an update keeps the stored cheque's; a new cheque needs both
  bool amount_given = true;
  bool check_date_given = true;
};

// update_cheque's request: the cheque, the version the desk saw, and what to change (each
// absent when not sent). Texts come trimmed.
struct ChequeChangeIn {
  std::int64_t id = 0;
  std::int64_t version = 0;
  std::optional<std::string> status;
  std::optional<std::string> bank;
  std::optional<std::string> note;
  std::optional<std::string> endorsed_to;
  std::optional<std::string> status_date;  // a valid Jalali date when given
  bool issued = false;  // `direction` "issued": one of the firm's own cheques (issued_cheques.h)
};

struct ReceiptIn {
  std::optional<std::int64_t> sale_id;
  bool sale_id_given = false;  // false: an update keeps the stored sales invoice
  std::string invoice_no;  // shown only while no sales invoice is named: theirs is read as it is now
  bool invoice_no_given = false;  // false: an update keeps the stored one
  std::string date;
  std::string description;
  std::int64_t total_amount = 0;
  std::int64_t cash_amount = 0;
  std::int64_t non_cash_amount = 0;
  bool is_non_cash = false;
  std::vector<ChequeIn> checks;
};

// update_firm's request: each field absent when not sent (the stored one is kept). Texts come
// trimmed; the identifiers are checked by the ledger (vat::checkFirm).
struct FirmIn {
  std::optional<std::string> name, economic_code, national_id, registration_no, address, postal_code, phone;
  std::optional<std::int64_t> vat_rate;
};

// A customer or supplier (parties.h); texts come trimmed, identifiers as Latin digits and checked.
struct PartyIn {
  std::string name;
  std::string kind;  // customer, supplier or both
  std::string phone;
  std::string address;
  std::string postal_code;
  std::string national_id;
  std::string economic_code;
  std::string note;
};

// get_statement's request: dates empty where not given (from the first record, to the last).
struct StatementIn {
  std::int64_t party_id = 0;
  std::string from;
  std::string to;
};

// Without the spaces, tabs and line breaks a typed text may carry at either end.
std::string trimmed(std::string_view s);

// The partners' even split: the second takes the odd rial.
struct Shares {
  std::int64_t zelmavi;
  std::int64_t darmik;
};
Shares calculateShares(std::int64_t amount);

}  // namespace tarnel::server
