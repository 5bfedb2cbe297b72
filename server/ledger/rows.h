// What each ledger table's row holds of a desk's request, value by value in the order columns.h
// declares (a value out of that order is refused as this program's fault): where the ledger's
// creates and updates take their values from. Each row is written by going down its table's
// columns; a column the desk sends is found in its request's struct through the members below
// (api/payload.cpp reads the payload into the same members), the rest are the server's own. A
// restore takes them from the kept record, column by column (history.h).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "ledger/cheques.h"
#include "ledger/columns.h"
#include "ledger/product_store.h"
#include "ledger/requests.h"

namespace tarnel::server::rows {

// Where a column stands in a request's struct, by the column's kind; `given` is set when the
// payload named the column (an update keeps the stored value otherwise).
template <class In>
struct Member {
  std::string_view column;
  std::string In::*text = nullptr;
  std::int64_t In::*integer = nullptr;
  double In::*real = nullptr;
  bool In::*flag = nullptr;
  std::optional<std::int64_t> In::*ref = nullptr;
  bool In::*given = nullptr;
  // Sent::Worked: where the desk's own figure goes; the row takes the server's (`integer`).
  std::optional<std::int64_t> In::*claimed = nullptr;
};

inline constexpr Member<InvoiceIn> kInvoiceIn[] = {
    {.column = "invoice_no", .text = &InvoiceIn::invoice_no},
    {.column = "order_no", .text = &InvoiceIn::order_no, .given = &InvoiceIn::order_no_given},
    {.column = "date", .text = &InvoiceIn::date},
    {.column = "description", .text = &InvoiceIn::description},
    {.column = "total_amount", .integer = &InvoiceIn::total_amount},
    {.column = "total_qty", .real = &InvoiceIn::total_qty},
    {.column = "party_id", .ref = &InvoiceIn::party_id, .given = &InvoiceIn::party_id_given},
    {.column = "discount_total", .integer = &InvoiceIn::discount_total, .claimed = &InvoiceIn::sent_discount_total},
    {.column = "vat_total", .integer = &InvoiceIn::vat_total, .claimed = &InvoiceIn::sent_vat_total},
    {.column = "payable", .integer = &InvoiceIn::payable, .claimed = &InvoiceIn::sent_payable},
    {.column = "settlement", .text = &InvoiceIn::settlement, .given = &InvoiceIn::settlement_given},
};
inline constexpr Member<LineIn> kLineIn[] = {
    {.column = "product_name", .text = &LineIn::product_name},
    {.column = "quantity", .real = &LineIn::quantity},
    {.column = "unit_price", .integer = &LineIn::unit_price},
    {.column = "line_total", .integer = &LineIn::line_total},
    {.column = "description", .text = &LineIn::description, .given = &LineIn::description_given},
    {.column = "product_id", .ref = &LineIn::product_id, .given = &LineIn::product_id_given},
    {.column = "discount", .integer = &LineIn::discount, .given = &LineIn::discount_given},
    {.column = "vat_rate", .integer = &LineIn::vat_rate, .given = &LineIn::vat_rate_given},
    {.column = "vat_amount", .integer = &LineIn::vat_amount, .claimed = &LineIn::sent_vat_amount},
};
inline constexpr Member<PartyIn> kPartyIn[] = {
    {.column = "name", .text = &PartyIn::name},
    {.column = "kind", .text = &PartyIn::kind},
    {.column = "phone", .text = &PartyIn::phone},
    {.column = "address", .text = &PartyIn::address},
    {.column = "postal_code", .text = &PartyIn::postal_code},
    {.column = "national_id", .text = &PartyIn::national_id},
    {.column = "economic_code", .text = &PartyIn::economic_code},
    {.column = "note", .text = &PartyIn::note},
};
inline constexpr Member<ProductIn> kProductIn[] = {
    {.column = "name", .text = &ProductIn::name},
    {.column = "code", .text = &ProductIn::code},
    {.column = "unit", .text = &ProductIn::unit},
};
inline constexpr Member<ReceiptIn> kReceiptIn[] = {
    {.column = "sale_id", .ref = &ReceiptIn::sale_id, .given = &ReceiptIn::sale_id_given},
    {.column = "invoice_no", .text = &ReceiptIn::invoice_no, .given = &ReceiptIn::invoice_no_given},
    {.column = "date", .text = &ReceiptIn::date},
    {.column = "description", .text = &ReceiptIn::description},
    {.column = "total_amount", .integer = &ReceiptIn::total_amount},
    {.column = "cash_amount", .integer = &ReceiptIn::cash_amount},
    {.column = "non_cash_amount", .integer = &ReceiptIn::non_cash_amount},
    {.column = "is_non_cash", .flag = &ReceiptIn::is_non_cash},
};
inline constexpr Member<ChequeIn> kChequeIn[] = {
    {.column = "check_no", .text = &ChequeIn::check_no},
    {.column = "amount", .integer = &ChequeIn::amount, .given = &ChequeIn::amount_given},
    {.column = "check_date", .text = &ChequeIn::check_date, .given = &ChequeIn::check_date_given},
    {.column = "bank", .text = &ChequeIn::bank},
    {.column = "sayad_id", .text = &ChequeIn::sayad_id, .given = &ChequeIn::sayad_id_given},
    {.column = "drawer", .text = &ChequeIn::drawer, .given = &ChequeIn::drawer_given},
};
// What a cheque holds beyond its receipt's payload.
inline constexpr Member<cheques::State> kChequeState[] = {
    {.column = "status", .text = &cheques::State::status},
    {.column = "status_date", .text = &cheques::State::status_date},
    {.column = "note", .text = &cheques::State::note},
    {.column = "endorsed_to", .text = &cheques::State::endorsed_to},
    {.column = "version", .integer = &cheques::State::version},
};

// Every column a payload sends has its member, and every member its column, when compiling.
template <class In, std::size_t N>
consteval bool membersMatch(columns::Columns cols, const Member<In> (&members)[N], bool sentOnly = true) {
  std::size_t sent = 0;
  for (const columns::Column& c : cols) {
    if (sentOnly && c.sent == columns::Sent::No) continue;
    bool found = false;
    for (const Member<In>& m : members) found = found || m.column == c.name;
    if (sentOnly && !found) return false;
    sent += found;
  }
  return sent == N;
}
static_assert(membersMatch(columns::kInvoice, kInvoiceIn));
static_assert(membersMatch(columns::kInvoiceLine, kLineIn));
static_assert(membersMatch(columns::kReceipt, kReceiptIn));
static_assert(membersMatch(columns::kCheque, kChequeIn));
static_assert(membersMatch(columns::kParty, kPartyIn));
static_assert(membersMatch(columns::kProduct, kProductIn));
static_assert(membersMatch(columns::kCheque, kChequeState, false));

// `members` one of the tables above.
template <class Members>
auto memberOf(const Members& members, std::string_view column) -> decltype(&members[0]) {
  for (const auto& m : members)
    if (m.column == column) return &m;
  return nullptr;
}

// Puts the member's value of `in` under `name`, typed as the statements take it.
template <class Put, class In>
void putMember(Put& put, std::string_view name, const Member<In>& m, const In& in) {
  if (m.text) put(name, std::string_view(in.*m.text));
  else if (m.integer) put(name, in.*m.integer);
  else if (m.real) put(name, in.*m.real);
  else if (m.flag) put(name, in.*m.flag);
  else put(name, in.*m.ref);
}

// Takes a row's values as `name, value` (history.h's keptRow hands a kept record's so) into the
// members of `in`; the columns without a member are the server's own and go nowhere.
template <class In, class Members>
struct Assign {
  In& in;
  const Members& members;
  template <class T>
  void operator()(std::string_view name, const T& v) const {
    const Member<In>* m = memberOf(members, name);
    if (!m) return;
    if constexpr (std::is_same_v<T, std::string_view>) {
      if (m->text) in.*m->text = std::string(v);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      if (m->integer) in.*m->integer = v;
    } else if constexpr (std::is_same_v<T, double>) {
      if (m->real) in.*m->real = v;
    } else if constexpr (std::is_same_v<T, bool>) {
      if (m->flag) in.*m->flag = v;
    } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
      if (m->ref) in.*m->ref = v;
    }
  }
};

// The stamps a record row carries besides what the page sent.
struct Stamps {
  std::string_view created_at, updated_at;
  std::int64_t version = 1;
  std::string_view created_by, updated_by;
};

template <class Put>
bool putStamp(Put& put, std::string_view name, const Stamps& s) {
  if (name == "created_at") put(name, s.created_at);
  else if (name == "updated_at") put(name, s.updated_at);
  else if (name == "version") put(name, s.version);
  else if (name == "created_by") put(name, s.created_by);
  else if (name == "updated_by") put(name, s.updated_by);
  else return false;
  return true;
}

// Goes down `cols`: each column `in` holds from its members, the others from `own(name)`,
// which puts the server's own value and says whether it had one.
template <class Put, class Members, class In, class Own>
void putRow(Put& put, columns::Columns cols, const Members& members, const In& in, Own&& own) {
  for (const columns::Column& c : cols) {
    if (const Member<In>* m = memberOf(members, c.name)) putMember(put, c.name, *m, in);
    else if (!own(c.name)) throw std::logic_error("a row's column without a value: " + std::string(c.name));
  }
}

template <class Put>
void invoice(Put& put, std::int64_t id, const InvoiceIn& in, const Stamps& s) {
  putRow(put, columns::kInvoice, kInvoiceIn, in, [&](std::string_view name) {
    if (name == "id") return put(name, id), true;
    return putStamp(put, name, s);
  });
}

template <class Put>
void party(Put& put, std::int64_t id, const PartyIn& in, const Stamps& s) {
  putRow(put, columns::kParty, kPartyIn, in, [&](std::string_view name) {
    if (name == "id") return put(name, id), true;
    return putStamp(put, name, s);
  });
}

template <class Put>
void product(Put& put, std::int64_t id, const ProductIn& in, const Stamps& s) {
  putRow(put, columns::kProduct, kProductIn, in, [&](std::string_view name) {
    if (name == "id") return put(name, id), true;
    return putStamp(put, name, s);
  });
}

// `id` empty for a new line. The line tables differ only in their owner's column.
template <class Put>
void line(Put& put, std::optional<std::int64_t> id, std::string_view ownerColumn, std::int64_t owner,
          const LineIn& l) {
  const auto cols = columns::lineColumns(ownerColumn);
  putRow(put, cols, kLineIn, l, [&](std::string_view name) {
    if (name == "id") return put(name, id), true;
    if (name == ownerColumn) return put(name, owner), true;
    return false;
  });
}

template <class Put>
void receipt(Put& put, std::int64_t id, const ReceiptIn& in, const Shares& shares, const Stamps& s) {
  putRow(put, columns::kReceipt, kReceiptIn, in, [&](std::string_view name) {
    if (name == "id") return put(name, id), true;
    if (name == "share_zelmavi") return put(name, shares.zelmavi), true;
    if (name == "share_darmik") return put(name, shares.darmik), true;
    return putStamp(put, name, s);
  });
}

// `id` empty for a new cheque.
template <class Put>
void cheque(Put& put, std::optional<std::int64_t> id, std::int64_t receipt, const ChequeIn& c,
            const cheques::State& st) {
  putRow(put, columns::kCheque, kChequeIn, c, [&](std::string_view name) {
    if (name == "id") return put(name, id), true;
    if (name == "receipt_id") return put(name, receipt), true;
    const Member<cheques::State>* m = memberOf(kChequeState, name);
    return m && (putMember(put, name, *m, st), true);
  });
}

}  // namespace tarnel::server::rows
