// Money out: payments against purchase invoices and the firm's own cheques they hold. What the
// ledger answers for them, beside the records of store.h; payment_ledger.h writes it once over
// the engines' dialects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ledger/payment_requests.h"

namespace tarnel::server {

struct RequestKey;
using ExpectedVersion = std::optional<std::int64_t>;

class PaymentStore {
 public:
  virtual ~PaymentStore() = default;

  // A payment names an existing purchase invoice and never takes more than it still owes
  // (RefusedWithData {"owed"}); its total is its cash and cheques. The generic actions as for
  // receipts: a payment holding a cheque no longer issued cannot be deleted or lose it.
  virtual std::string createPayment(const PaymentIn& in, const RequestKey* key, const std::string& user) = 0;
  virtual std::string updatePayment(std::int64_t id, const PaymentIn& in, ExpectedVersion expected,
                                    const std::string& user) = 0;
  virtual std::string getPayment(std::int64_t id) = 0;
  virtual std::string listPayments() = 0;  // newest first
  virtual void removePayment(std::int64_t id, ExpectedVersion expected, const std::string& user) = 0;
  // Every purchase invoice, newest first, with what it paid and what it still owes.
  virtual std::string listPurchaseBalances() = 0;
};

}  // namespace tarnel::server
