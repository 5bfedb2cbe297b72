// Who changed what: every create, update, delete and restore of a record leaves one history
// entry, written in the change's own transaction and never changed afterwards. An entry holds
// the record's whole text before and after (the every-column form of record_text.h, which holds
// every stored column, so a deleted record comes back as it was): the entity names, the entries'
// wire form, the server's time as Jalali text, and reading a kept record back for a restore.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "ledger/columns.h"
#include "ledger/record_text.h"
#include "ledger/store.h"
#include "store/books.h"

namespace tarnel::server::history {

// The names entries carry; from this table only.
inline const char* entityName(Entity e) {
  switch (e) {
    case Entity::Invoice: return "invoice";
    case Entity::Sale: return "sale";
    case Entity::Purchase: return "purchase";
    case Entity::Receipt: return "receipt";
    case Entity::Product: return "product";
    case Entity::Party: return "party";
    case Entity::Payment: return "payment";
  }
  return "invoice";
}

inline const char* recordsTable(Entity e) {
  if (e == Entity::Product) return "products";
  if (e == Entity::Party) return "parties";
  if (e == Entity::Payment) return "payments";
  return e == Entity::Receipt ? "receipts" : records::tables(invoiceKindOf(e)).records;
}

// What an entry says happened.
constexpr const char* kCreate = "create";
constexpr const char* kUpdate = "update";
constexpr const char* kDelete = "delete";
constexpr const char* kRestore = "restore";
// A cheque of the receipt changed its status, bank or note (the receipt's version stays).
constexpr const char* kUpdateCheque = "update_cheque";

// Columns of an entry as get_history reads them, in this order.
constexpr const char* kEntryCols = " version, action, user_name, at, before_record, after_record ";
// Columns of a delete as list_deleted reads them.
constexpr const char* kDeletedCols = " at, user_name, before_record ";

// "1404/01/05 14:30:07": the ISO UTC time `iso` in the server's time zone, Jalali, Latin
// digits like the records' dates. Empty when `iso` is not such a time.
std::string jalaliTime(std::string_view iso);
// "1404/01/05": the date part of the same.
std::string jalaliDate(std::string_view iso);

// An entry's wire form: {"action","after","at","before","time","user","version"}, the record
// texts as stored (null where there is none).
template <class Row>
void writeEntry(std::string& out, const Row& r) {
  records::ObjectText e(out);
  auto recordText = [&](const char* key, int col) {
    std::string& o = e.key(key);
    if (r.isNull(col)) o += "null";
    else o += r.textView(col);
  };
  e.text("action", r.textView(1));
  recordText("after", 5);
  e.text("at", r.textView(3));
  recordText("before", 4);
  e.text("time", jalaliTime(r.textView(3)));
  e.text("user", r.textView(2));
  e.integer("version", r.integer(0));
}

// A deleted record's wire form: {"at","record","time","user"}.
template <class Row>
void writeDeleted(std::string& out, const Row& r) {
  records::ObjectText d(out);
  d.text("at", r.textView(0));
  d.key("record") += r.textView(2);
  d.text("time", jalaliTime(r.textView(0)));
  d.text("user", r.textView(1));
}

template <class Rows, class WriteOne>
std::string listText(Rows& rows, WriteOne&& one) {
  std::string out = "[";
  records::writeAll(out, rows, [&](std::string& o, const Rows& r) { one(o, r); });
  out += ']';
  return out;
}

// A deleted record's kept text read back, to be stored again as it was: the JSON object, whose
// members are read by the columns of its table. Throws DbError when the text is not a kept
// record (it was written by this server only).
json::Value readKept(std::string_view text);
const json::Array& keptList(const json::Value& kept, std::string_view key);
std::int64_t keptInteger(const json::Value& kept, std::string_view key);
std::optional<std::int64_t> keptMaybe(const json::Value& kept, std::string_view key);
double keptReal(const json::Value& kept, std::string_view key);
const std::string& keptText(const json::Value& kept, std::string_view key);
bool keptFlag(const json::Value& kept, std::string_view key);

// Hands `put` (as rows.h: name, value) a row of table `cols` from the kept object `kept`, each
// column by its JSON key and kind, where `given(name, put)` does not put it itself (true).
template <class Put, class Given>
void keptRow(const json::Value& kept, columns::Columns cols, Put& put, Given&& given) {
  using columns::Kind;
  for (const columns::Column& c : cols) {
    if (given(c.name, put)) continue;
    const std::string_view key = c.jsonKey();
    if (c.absent && !kept.find(key)) {
      if (c.kind == Kind::Int) put(c.name, static_cast<std::int64_t>(std::stoll(c.absent)));
      else if (c.kind == Kind::NullableInt) put(c.name, std::optional<std::int64_t>());
      else put(c.name, std::string_view(c.absent));
      continue;
    }
    switch (c.kind) {
      case Kind::Int: put(c.name, keptInteger(kept, key)); break;
      case Kind::NullableInt: put(c.name, keptMaybe(kept, key)); break;
      case Kind::Real: put(c.name, keptReal(kept, key)); break;
      case Kind::Text: put(c.name, std::string_view(keptText(kept, key))); break;
      case Kind::Bool: put(c.name, keptFlag(kept, key)); break;
      case Kind::NullableText:
      case Kind::Blob: throw DbError("history entry: a kept record of a column no record shows");
    }
  }
}

// What a restore refuses.
[[noreturn]] void refuseNotDeleted();
[[noreturn]] void refuseReceiptOfMissingSale();

}  // namespace tarnel::server::history
