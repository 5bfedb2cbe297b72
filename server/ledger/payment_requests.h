// A payment as a desk asks the ledger to write it, once its payload was read and checked
// (api/payment_payload.h): plain structs, no JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ledger/requests.h"

namespace tarnel::server {

// One of the firm's own cheques; texts come trimmed.
struct IssuedChequeIn {
  std::string check_no;
  std::int64_t amount = 0;
  std::string check_date;
  std::string bank;
  std::string sayad_id;  // 16 digits, or empty for none
  // false: an edit keeps the stored cheque's; a new cheque needs amount and date
  bool amount_given = true;
  bool check_date_given = true;
  bool bank_given = true;
  bool sayad_given = true;
};

struct PaymentIn {
  std::optional<std::int64_t> invoice_id;  // the purchase invoice paid; always sent
  std::string date;
  std::string description;
  std::int64_t total_amount = 0;
  std::int64_t cash_amount = 0;
  std::int64_t non_cash_amount = 0;
  std::vector<IssuedChequeIn> checks;
};

// A refusal the desk reads as data too: `data` is a JSON object's text ({"owed": N}).
struct RefusedWithData : Invalid {
  RefusedWithData(const std::string& message, std::string json) : Invalid(message), data(std::move(json)) {}
  std::string data;
};

}  // namespace tarnel::server
