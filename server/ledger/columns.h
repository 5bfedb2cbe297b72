// Every ledger table's columns, declared once for both engines: the statements, the records'
// text, the rows read ahead, a kept record read back, the copy between engines and the schema
// check go by them. Migrations stay as they were written; a schema test holds the migrated
// tables to these lists.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "store/kinds.h"

namespace tarnel::server::columns {

using Kind = store::Kind;

// Where a column shows in its record's text (record_text.h), by the record's kind and form.
enum class Shown : unsigned char {
  Always,
  NotInPurchaseReply,           // a purchase's reply leaves out its numbers; the every-column form holds them
  InInvoiceReplyOrEveryColumn,  // only purchase invoices show their lines' descriptions to the desk
  WhenSet,                      // left out while null: records of before the column read as they did
  Never,
  WhenNotNull,                  // left out while null: records from before the column read as they did
};

// What a desk's payload sends for a column, under its name, and how api/payload.cpp checks it:
// nothing for what the server keeps itself.
enum class Sent : unsigned char {
  No,
  Name,          // a number or a name: text of at most 200 characters, no direction controls
  TrimmedName,   // the same, its spaces at either end dropped
  Note,          // a description or note: text of at most 4,000 characters
  Date,          // a Jalali date, YYYY/MM/DD
  Amount,        // whole rials, 0 to 10^15
  Quantity,      // finite, 0 to 10^12
  Flag,          // true or false
  SaleRef,       // a sales invoice's id, or null for none
  Ref,           // another record's id (a party's, a product's), or null for none
  Rate,          // a rate in whole per cent, 0 to 100
  TrimmedNote,   // a note, its spaces at either end dropped
  // Whole rials the server works out itself (ledger/vat.h); what a desk sent, when it sent it,
  // goes to the member's `claimed` and must agree with the server's.
  Worked,
};

// Whether a payload must carry a column, by the shape of its request (api/payload.h).
enum class Needed : unsigned char {
  Always,
  Optional,          // absent or null: none (or, where the request keeps it, the stored value)
  Kept,              // absent: an update keeps the stored value; null is read as sent
  InFull,            // in the full shape of an invoice; optional in the others
  UnlessUnnumbered,  // but in a purchase's create, where it is optional
  NotUnnumbered,     // but in a purchase's create, which does not read it
  KeptUnlessSent,    // absent or null: none, and an update keeps the stored value
};

// A column of a table: its name in the books, its kind, and its record's JSON key (the name
// unless given); the record's text, the statements, the rows read ahead, the copy between
// engines, the reading back of a kept record and the reading of a desk's payload all go by these.
struct Column {
  std::string_view name;
  Kind kind;
  bool summed = false;  // an amount a copy between engines sums on both sides afterwards
  Shown shown = Shown::Always;
  std::string_view key = {};
  // What a kept record (history.h) written before the column existed holds for it, as text;
  // null when every kept record has it.
  const char* absent = nullptr;
  Sent sent = Sent::No;
  Needed needed = Needed::Always;
  constexpr std::string_view jsonKey() const { return key.empty() ? name : key; }
};
using Columns = std::span<const Column>;

inline constexpr Column kInvoice[] = {
    {"id", Kind::Int},
    {.name = "invoice_no", .kind = Kind::Text, .shown = Shown::NotInPurchaseReply, .sent = Sent::Name,
     .needed = Needed::NotUnnumbered},
    {.name = "order_no", .kind = Kind::Text, .shown = Shown::NotInPurchaseReply, .sent = Sent::Name,
     .needed = Needed::InFull},
    {.name = "date", .kind = Kind::Text, .sent = Sent::Date},
    {.name = "description", .kind = Kind::Text, .sent = Sent::Note, .needed = Needed::UnlessUnnumbered},
    {.name = "total_amount", .kind = Kind::Int, .summed = true, .sent = Sent::Amount},
    // Absent from a sales invoice's or purchase's payload: its lines' sum.
    {.name = "total_qty", .kind = Kind::Real, .shown = Shown::NotInPurchaseReply, .sent = Sent::Quantity,
     .needed = Needed::InFull},
    {"created_at", Kind::Text},
    {"updated_at", Kind::Text}, {"version", Kind::Int},     {"created_by", Kind::Text}, {"updated_by", Kind::Text},
    {.name = "party_id", .kind = Kind::NullableInt, .shown = Shown::WhenSet, .absent = "", .sent = Sent::Ref,
     .needed = Needed::Optional},
    // VAT (ledger/vat.h): the server's own sums of the lines; a record kept before them had
    // none, and a restore makes its payable again from what it holds.
    {.name = "discount_total", .kind = Kind::Int, .absent = "0", .sent = Sent::Worked, .needed = Needed::Optional},
    {.name = "vat_total", .kind = Kind::Int, .absent = "0", .sent = Sent::Worked, .needed = Needed::Optional},
    {.name = "payable", .kind = Kind::Int, .absent = "0", .sent = Sent::Worked, .needed = Needed::Optional},
    {.name = "settlement", .kind = Kind::Text, .absent = "", .sent = Sent::TrimmedName,
     .needed = Needed::KeptUnlessSent}};

// An invoice-shaped record's lines; `owner` is the key of their record.
// A line names its product (`product_id`) once products are kept; lines from before name none.
constexpr std::array<Column, 11> lineColumns(std::string_view owner) {
  return {{{"id", Kind::Int},
           {owner, Kind::Int},
           {.name = "product_name", .kind = Kind::Text, .sent = Sent::Name},
           {.name = "quantity", .kind = Kind::Real, .sent = Sent::Quantity},
           {.name = "unit_price", .kind = Kind::Int, .sent = Sent::Amount},
           {.name = "line_total", .kind = Kind::Int, .summed = true, .sent = Sent::Amount},
           {.name = "description", .kind = Kind::Text, .shown = Shown::InInvoiceReplyOrEveryColumn, .sent = Sent::Note,
            .needed = Needed::Optional},
           {.name = "product_id", .kind = Kind::NullableInt, .shown = Shown::WhenNotNull, .absent = "",
            .sent = Sent::Ref, .needed = Needed::Optional},
           {.name = "discount", .kind = Kind::Int, .absent = "0", .sent = Sent::Amount, .needed = Needed::KeptUnlessSent},
           {.name = "vat_rate", .kind = Kind::Int, .absent = "0", .sent = Sent::Rate, .needed = Needed::KeptUnlessSent},
           {.name = "vat_amount", .kind = Kind::Int, .absent = "0", .sent = Sent::Worked, .needed = Needed::Optional}}};
}
inline constexpr auto kInvoiceLine = lineColumns("invoice_id");
inline constexpr auto kSaleLine = lineColumns("sale_id");
inline constexpr auto kPurchaseLine = lineColumns("purchase_id");
inline constexpr int kLineOwner = 1;

inline constexpr Column kReceipt[] = {
    {"id", Kind::Int},
    {.name = "sale_id", .kind = Kind::NullableInt, .sent = Sent::SaleRef, .needed = Needed::Optional},
    {.name = "invoice_no", .kind = Kind::Text, .sent = Sent::Name, .needed = Needed::KeptUnlessSent},
    {.name = "date", .kind = Kind::Text, .sent = Sent::Date},
    {.name = "description", .kind = Kind::Text, .sent = Sent::Note},
    {.name = "total_amount", .kind = Kind::Int, .summed = true, .sent = Sent::Amount},
    {.name = "cash_amount", .kind = Kind::Int, .sent = Sent::Amount},
    {.name = "non_cash_amount", .kind = Kind::Int, .sent = Sent::Amount},
    {.name = "is_non_cash", .kind = Kind::Bool, .sent = Sent::Flag},
    {"share_zelmavi", Kind::Int, true}, {"share_darmik", Kind::Int, true}, {"created_at", Kind::Text},
    {"updated_at", Kind::Text},  {"version", Kind::Int},             {"created_by", Kind::Text},
    {"updated_by", Kind::Text}};

// A cheque's bank, status, note, payee and version came later than its receipt's history:
// a receipt kept before then has its cheques in hand, at version 1.
inline constexpr Column kCheque[] = {
    {"id", Kind::Int},
    {"receipt_id", Kind::Int},
    {.name = "check_no", .kind = Kind::Text, .sent = Sent::Name},
    // A cheque the receipt holds may leave its amount and date out and keep them.
    {.name = "amount", .kind = Kind::Int, .summed = true, .sent = Sent::Amount, .needed = Needed::Kept},
    {.name = "check_date", .kind = Kind::Text, .sent = Sent::Date, .needed = Needed::Kept},
    {.name = "bank", .kind = Kind::Text, .absent = "", .sent = Sent::TrimmedName, .needed = Needed::Optional},
    {.name = "status", .kind = Kind::Text, .absent = "in_hand"},
    {.name = "status_date", .kind = Kind::Text, .absent = ""},
    {.name = "note", .kind = Kind::Text, .absent = ""},
    {.name = "endorsed_to", .kind = Kind::Text, .absent = ""},
    {.name = "version", .kind = Kind::Int, .absent = "1"},
    // The national cheque id (checked by ledger/money_in.h) and who signed it came later still.
    {.name = "sayad_id", .kind = Kind::Text, .absent = "", .sent = Sent::TrimmedName, .needed = Needed::KeptUnlessSent},
    {.name = "drawer", .kind = Kind::Text, .absent = "", .sent = Sent::TrimmedName, .needed = Needed::KeptUnlessSent}};
inline constexpr int kChequeOwner = 1;

// A payment against a purchase invoice (payments.h) and the firm's own cheques it holds, each
// with its own status (issued_cheques.h) and the 16-digit Sayad id it may carry.
inline constexpr Column kPayment[] = {
    {"id", Kind::Int},
    {.name = "invoice_id", .kind = Kind::Int, .sent = Sent::Ref},
    {.name = "date", .kind = Kind::Text, .sent = Sent::Date},
    {.name = "description", .kind = Kind::Text, .sent = Sent::Note, .needed = Needed::Optional},
    {.name = "total_amount", .kind = Kind::Int, .summed = true, .sent = Sent::Amount},
    {.name = "cash_amount", .kind = Kind::Int, .sent = Sent::Amount},
    {.name = "non_cash_amount", .kind = Kind::Int, .sent = Sent::Amount},
    {"created_at", Kind::Text}, {"updated_at", Kind::Text}, {"version", Kind::Int},
    {"created_by", Kind::Text}, {"updated_by", Kind::Text}};
inline constexpr Column kIssuedCheque[] = {
    {"id", Kind::Int},
    {"payment_id", Kind::Int},
    {.name = "check_no", .kind = Kind::Text, .sent = Sent::Name},
    {.name = "amount", .kind = Kind::Int, .summed = true, .sent = Sent::Amount, .needed = Needed::Kept},
    {.name = "check_date", .kind = Kind::Text, .sent = Sent::Date, .needed = Needed::Kept},
    {.name = "bank", .kind = Kind::Text, .sent = Sent::TrimmedName, .needed = Needed::Optional},
    {.name = "sayad_id", .kind = Kind::Text, .sent = Sent::TrimmedName, .needed = Needed::Optional},
    {"status", Kind::Text}, {"status_date", Kind::Text}, {"note", Kind::Text}, {"version", Kind::Int}};

// A product (products_on.h); its code is checked further by api/payload.cpp.
inline constexpr Column kProduct[] = {
    {"id", Kind::Int},
    {.name = "name", .kind = Kind::Text, .sent = Sent::TrimmedName},
    {.name = "code", .kind = Kind::Text, .sent = Sent::TrimmedName, .needed = Needed::Optional},
    {.name = "unit", .kind = Kind::Text, .sent = Sent::TrimmedName, .needed = Needed::Optional},
    {"created_at", Kind::Text}, {"updated_at", Kind::Text}, {"version", Kind::Int},
    {"created_by", Kind::Text}, {"updated_by", Kind::Text}};
// A customer or supplier (parties.h); its kind and identifiers are checked further by
// api/party_payload.cpp.
inline constexpr Column kParty[] = {
    {"id", Kind::Int},
    {.name = "name", .kind = Kind::Text, .sent = Sent::TrimmedName},
    {.name = "kind", .kind = Kind::Text, .sent = Sent::Name},
    {.name = "phone", .kind = Kind::Text, .sent = Sent::TrimmedName, .needed = Needed::Optional},
    {.name = "address", .kind = Kind::Text, .sent = Sent::TrimmedNote, .needed = Needed::Optional},
    {.name = "postal_code", .kind = Kind::Text, .sent = Sent::Name, .needed = Needed::Optional},
    {.name = "national_id", .kind = Kind::Text, .sent = Sent::Name, .needed = Needed::Optional},
    {.name = "economic_code", .kind = Kind::Text, .sent = Sent::Name, .needed = Needed::Optional},
    {.name = "note", .kind = Kind::Text, .sent = Sent::TrimmedNote, .needed = Needed::Optional},
    {"created_at", Kind::Text},  {"updated_at", Kind::Text},  {"version", Kind::Int},
    {"created_by", Kind::Text},  {"updated_by", Kind::Text}};

inline constexpr Column kUser[] = {{"id", Kind::Int},   {"username", Kind::Text},  {"salt", Kind::Blob},
                                   {"hash", Kind::Blob}, {"iterations", Kind::Int}, {"created_at", Kind::Text}};

inline constexpr Column kHistory[] = {
    {"id", Kind::Int},          {"entity", Kind::Text},   {"record_id", Kind::Int},
    {"version", Kind::Int},     {"action", Kind::Text},   {"user_name", Kind::Text},
    {"at", Kind::Text},         {"before_record", Kind::NullableText}, {"after_record", Kind::NullableText}};

// The closed period and the step waiting for confirmation (ledger/periods.h): one row, id 1.
inline constexpr Column kPeriod[] = {
    {"id", Kind::Int},          {"closed_through", Kind::NullableText}, {"pending_kind", Kind::NullableText},
    {"pending_through", Kind::NullableText}, {"pending_by", Kind::NullableText}, {"pending_at", Kind::NullableText},
    {"version", Kind::Int}};

// The firm's own particulars, printed on its invoices (ledger/vat.h): one row, id 1.
inline constexpr Column kFirm[] = {
    {"id", Kind::Int},           {"name", Kind::Text},        {"economic_code", Kind::Text},
    {"national_id", Kind::Text}, {"registration_no", Kind::Text}, {"address", Kind::Text},
    {"postal_code", Kind::Text}, {"phone", Kind::Text},       {"vat_rate", Kind::Int},
    {"version", Kind::Int},      {"updated_at", Kind::Text},  {"updated_by", Kind::Text}};

struct Table {
  std::string_view name;
  Columns columns;
};

// Every table that holds books, parents before their children. Table names come from here.
inline constexpr Table kLedgerTables[] = {
    {"users", kUser},         {"parties", kParty},            {"products", kProduct},         {"invoices", kInvoice},         {"invoice_lines", kInvoiceLine},
    {"sales", kInvoice},      {"sale_lines", kSaleLine},       {"purchases", kInvoice},
    {"purchase_lines", kPurchaseLine}, {"receipts", kReceipt}, {"receipt_checks", kCheque},
    {"history", kHistory},    {"periods", kPeriod},           {"firm", kFirm},
    {"payments", kPayment},   {"payment_checks", kIssuedCheque}};

// Where `name` stands among `cols`, when the program is compiled; a name not there does not compile.
consteval int at(Columns cols, std::string_view name) {
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (cols[i].name == name) return static_cast<int>(i);
  throw "no such column";
}

// "a, b, c"
inline std::string nameList(Columns cols) {
  std::string s;
  for (const Column& c : cols) {
    if (!s.empty()) s += ", ";
    s += c.name;
  }
  return s;
}

// " a, b, c ": a SELECT's list, spaced to stand between SELECT and FROM.
template <const auto& Cols>
const std::string& selected() {
  static const std::string s = " " + nameList(Cols) + " ";
  return s;
}

}  // namespace tarnel::server::columns
