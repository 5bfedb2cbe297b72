// The server's record shapes as the API first gave them, for the Client's typed operations. The
// App sends none of them: it forwards the page's maps unchanged, and what the server sends back
// passes through as generic values, so the keys the server added later (a record's version and
// who made it, a cheque's bank and status) are not here. Every key is written, in declared
// order; a missing list (nullopt) is written as null, an empty one as [].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"

namespace tarnel::models {

struct InvoiceLine {
  std::int64_t ID = 0;
  std::int64_t InvoiceID = 0;
  std::string ProductName;
  double Quantity = 0;
  std::int64_t UnitPrice = 0;
  std::int64_t LineTotal = 0;
  std::string Description;
};

struct Invoice {
  std::int64_t ID = 0;
  std::string InvoiceNo;
  std::string OrderNo;
  std::string Date;
  std::string Description;
  std::int64_t TotalAmount = 0;
  double TotalQty = 0;
  std::optional<std::vector<InvoiceLine>> Lines;
  std::string CreatedAt;
  std::string UpdatedAt;
};

struct SaleLine {
  std::int64_t ID = 0;
  std::int64_t SaleID = 0;
  std::string ProductName;
  double Quantity = 0;
  std::int64_t UnitPrice = 0;
  std::int64_t LineTotal = 0;
};

struct Sale {
  std::int64_t ID = 0;
  std::string Date;
  std::int64_t TotalAmount = 0;
  std::optional<std::vector<SaleLine>> Lines;
  std::string Description;
  std::string CreatedAt;
};

struct PurchaseLine {
  std::int64_t ID = 0;
  std::int64_t PurchaseID = 0;
  std::string ProductName;
  double Quantity = 0;
  std::int64_t UnitPrice = 0;
  std::int64_t LineTotal = 0;
};

struct Purchase {
  std::int64_t ID = 0;
  std::string Date;
  std::int64_t TotalAmount = 0;
  std::optional<std::vector<PurchaseLine>> Lines;
  std::string Description;
  std::string CreatedAt;
};

struct CheckItem {
  std::int64_t ID = 0;
  std::int64_t ReceiptID = 0;
  std::string CheckNo;
  std::int64_t Amount = 0;
  std::string CheckDate;
};

struct Receipt {
  std::int64_t ID = 0;
  std::string Date;
  std::int64_t TotalAmount = 0;
  std::int64_t CashAmount = 0;
  std::int64_t NonCashAmount = 0;
  bool IsNonCash = false;
  std::int64_t ShareZelmavi = 0;
  std::int64_t ShareDarmik = 0;
  std::optional<std::vector<CheckItem>> Checks;
  std::string Description;
  std::string CreatedAt;
};

json::Value toJson(const InvoiceLine&);
json::Value toJson(const Invoice&);
json::Value toJson(const SaleLine&);
json::Value toJson(const Sale&);
json::Value toJson(const PurchaseLine&);
json::Value toJson(const Purchase&);
json::Value toJson(const CheckItem&);
json::Value toJson(const Receipt&);

}  // namespace tarnel::models
