// Checking the page's payloads and turning them into the ledger's plain structs (ledger/requests.h).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "ledger/product_store.h"
#include "ledger/requests.h"
#include "ledger/payment_requests.h"

namespace tarnel::server {

// Which keys an invoice-like payload must carry. Named for the keys, not the record kind: an
// update of "purchase" takes every key, as one of "invoice" does.
enum class InvoiceShape {
  Full,       // create_invoice and updates of "invoice" and "purchase": every key of the page's payload
  Sale,       // create_sale and update of "sale": order_no and total_qty may be absent
  Unnumbered  // create_purchase: no invoice or order number
};

InvoiceIn readInvoice(const json::Value& data, InvoiceShape shape);
ReceiptIn readReceipt(const json::Value& data);
// A payment (ledger/payment_requests.h): `invoice_id` always, each cheque's `sayad_id` 16 digits or empty.
PaymentIn readPayment(const json::Value& data);
ChequeChangeIn readChequeChange(const json::Value& data);
// A product: `name` (trimmed, not empty), `code` ("" or 13 digits), `unit`.
ProductIn readProduct(const json::Value& data);
// `from` and `to`, each a date or absent (null or "" too).
Period readPeriod(const json::Value& data);
std::int64_t readProductId(const json::Value& data);
// `name` and either `product_id` or a new `product`.
LinkIn readLink(const json::Value& data);
// A party's fields as its columns send them (ledger/columns.h); api/party_payload.cpp checks
// its kind and identifiers further.
PartyIn readPartyColumns(const json::Value& data);
// update_firm's fields, each when given.
FirmIn readFirm(const json::Value& data);
// A record identifier: a whole JSON number.
std::int64_t readId(const json::Value& data);
std::string readText(const json::Value& data, std::string_view key);
// `v` as a record's identifier named `key`: a whole JSON number.
std::int64_t readWholeId(const json::Value& v, std::string_view key);
// A key that may be absent or null: a checked Jalali date, or any text (U+0000 refused).
std::optional<std::string> readOptionalDate(const json::Value& data, std::string_view key);
std::optional<std::string> readOptionalText(const json::Value& data, std::string_view key);
// The record version a desk last saw (`version`), when it sent one.
std::optional<std::int64_t> readVersion(const json::Value& data);
// A Jalali date under `key` (YYYY/MM/DD), when one is given.
std::optional<std::string> readDate(const json::Value& data, std::string_view key);
// The identifier of a create (`request_id`), when the desk sent one: 1 to 64 characters.
std::optional<std::string> readRequestId(const json::Value& data);

// YYYY/MM/DD with Latin digits, month and day padded, a real day of that Jalali year.
bool isJalaliDate(std::string_view text);
bool isJalaliLeapYear(int year);

}  // namespace tarnel::server
