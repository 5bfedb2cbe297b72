// The records' wire form, written as JSON text straight from rows. Both engines feed the same
// writers, so a record reads the same byte for byte whichever database holds it.
//
// A Row is anything with integer(col), real(col), textView(col) and isNull(col) for the current
// row, and step() to move to the next one (true while a row is there). The columns arrive in
// the order columns.h declares, so the queries of every engine select them with its lists.
#pragma once

#include <algorithm>
#include <cassert>
#include <charconv>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ledger/columns.h"
#include "json/writer.h"
#include "ledger/store.h"

namespace tarnel::server::records {

// Table names come from this fixed table only, never from a request.
struct Tables {
  const char* records;
  const char* lines;
  const char* owner;  // the lines' key of their record
  columns::Columns lineColumns;
};

inline const Tables& tables(InvoiceKind kind) {
  static const Tables invoice{"invoices", "invoice_lines", "invoice_id", columns::kInvoiceLine};
  static const Tables sale{"sales", "sale_lines", "sale_id", columns::kSaleLine};
  static const Tables purchase{"purchases", "purchase_lines", "purchase_id", columns::kPurchaseLine};
  switch (kind) {
    case InvoiceKind::Invoice: return invoice;
    case InvoiceKind::Sale: return sale;
    case InvoiceKind::Purchase: return purchase;
  }
  return invoice;
}

inline std::string sql(std::string_view a, std::string_view b = "", std::string_view c = "",
                       std::string_view d = "", std::string_view e = "", std::string_view f = "") {
  std::string s;
  s.reserve(a.size() + b.size() + c.size() + d.size() + e.size() + f.size());
  return s.append(a).append(b).append(c).append(d).append(e).append(f);
}

// The SELECT lists of the record tables, in declared order.
inline const std::string& invoiceColumns() { return columns::selected<columns::kInvoice>(); }
inline const std::string& receiptColumns() { return columns::selected<columns::kReceipt>(); }
inline const std::string& chequeColumns() { return columns::selected<columns::kCheque>(); }
// A line table's, which differ in the owner's name alone.
inline std::string lineColumns(InvoiceKind kind) { return " " + columns::nameList(tables(kind).lineColumns) + " "; }

// Where a column stands in a row of its table's SELECT list.
consteval int lineAt(std::string_view name) { return columns::at(columns::kInvoiceLine, name); }
consteval int chequeAt(std::string_view name) { return columns::at(columns::kCheque, name); }

// Which of a record's columns its text holds. A reply holds what the page reads; the every-column
// form, written into the history, holds every stored column, so a deleted record can come back as it
// was (a sales invoice's line descriptions, a purchase's numbers). For a purchase invoice the
// two are the same text.
enum class Form { Reply, EveryColumn };

// A JSON object written straight into the reply's text, keys in the order they are added:
// lists of tens of thousands of records are never built as a tree of values first. Keys are
// added in ascending byte order, the order the host's writer gives them, so a list's text
// already is what the host hands the page and it copies it through without laying it out again.
class ObjectText {
 public:
  explicit ObjectText(std::string& out) : out_(out) { out_ += '{'; }
  ~ObjectText() { out_ += '}'; }
  ObjectText(const ObjectText&) = delete;
  ObjectText& operator=(const ObjectText&) = delete;

  void integer(std::string_view k, std::int64_t v) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    key(k).append(digits, static_cast<std::size_t>(end - digits));  // (pointer, size): the plain copy
  }
  void real(std::string_view k, double v) {
    key(k);
    if (std::isfinite(v)) json::writeNumber(out_, v);
    else out_ += "null";  // never stored: quantities are checked on the way in
  }
  void text(std::string_view k, std::string_view v) { json::writeString(key(k), v); }
  void boolean(std::string_view k, bool v) { key(k) += v ? "true" : "false"; }
  void null(std::string_view k) { key(k) += "null"; }
  // The caller writes the value itself, right after.
  std::string& key(std::string_view k) {
    assert(first_ || k > last_);  // keys in byte order: the host then passes the text on as it is
    last_ = k;
    // Keys are our own short names, plain ASCII that the writer copies as it is; put together
    // here, they go into the text in one append (a list writes millions of them).
    const std::string_view lead = first_ ? "\"" : ",\"";
    first_ = false;
    char text[40];
    if (k.size() + lead.size() + 2 > sizeof text) return out_.append(lead).append(k).append("\":");
    char* p = std::copy(k.begin(), k.end(), std::copy(lead.begin(), lead.end(), text));
    *p++ = '"';
    *p++ = ':';
    out_.append(text, static_cast<std::size_t>(p - text));
    return out_;
  }

 private:
  std::string& out_;
  bool first_ = true;
  std::string_view last_;
};

// How a record's text is asked for: which of its columns show goes by its kind and form.
struct View {
  InvoiceKind kind = InvoiceKind::Invoice;
  Form form = Form::Reply;
};
constexpr bool shows(columns::Shown s, View v) {
  switch (s) {
    case columns::Shown::Always: return true;
    case columns::Shown::NotInPurchaseReply: return v.kind != InvoiceKind::Purchase || v.form == Form::EveryColumn;
    case columns::Shown::InInvoiceReplyOrEveryColumn: return v.kind == InvoiceKind::Invoice || v.form == Form::EveryColumn;
    case columns::Shown::WhenSet: return true;
    case columns::Shown::Never: return false;
    case columns::Shown::WhenNotNull: return true;
  }
  return false;
}

// One member of a record's text: a column of its table, or one the writer adds (`extra`: a
// record's lines or cheques, a listed cheque's receipt).
struct Member {
  std::string_view key;
  int column = -1;
  int extra = -1;
};

template <const auto& Cols, const auto& Extras>
consteval std::size_t memberCount() {
  std::size_t n = std::size(Extras);
  for (const columns::Column& c : Cols) n += c.shown != columns::Shown::Never;
  return n;
}

// The members of a table's records with the extra keys, in ascending byte order of their keys,
// made when the program is compiled: a record's text is written straight through, no key
// compared while it runs.
template <const auto& Cols, const auto& Extras>
consteval auto membersInOrder() {
  std::array<Member, memberCount<Cols, Extras>()> m{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < std::size(Cols); ++i)
    if (Cols[i].shown != columns::Shown::Never) m[n++] = {Cols[i].jsonKey(), static_cast<int>(i), -1};
  for (std::size_t j = 0; j < std::size(Extras); ++j) m[n++] = {Extras[j], -1, static_cast<int>(j)};
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t k = i; k > 0 && m[k].key < m[k - 1].key; --k) std::swap(m[k], m[k - 1]);
  for (std::size_t i = 1; i < n; ++i)
    if (m[i].key == m[i - 1].key) throw "two members of one key";
  return m;
}
template <const auto& Cols, const auto& Extras>
inline constexpr auto kMembers = membersInOrder<Cols, Extras>();

inline constexpr std::array<std::string_view, 0> kNoExtras{};

template <const auto& Cols, const auto& Extras, std::size_t I, class Row, class Extra>
inline void writeMember(ObjectText& o, const Row& r, View v, Extra& extra) {
  constexpr Member m = kMembers<Cols, Extras>[I];
  if constexpr (m.column < 0) {
    extra(o, std::integral_constant<int, m.extra>{});
  } else {
    using columns::Kind;
    constexpr columns::Column c = Cols[m.column];
    if constexpr (c.shown == columns::Shown::WhenSet) {
      if (r.isNull(m.column)) return;
    } else if constexpr (c.shown != columns::Shown::Always) {
      if (!shows(c.shown, v)) return;
    }
    if constexpr (c.kind == Kind::Int) o.integer(m.key, r.integer(m.column));
    else if constexpr (c.kind == Kind::Real) o.real(m.key, r.real(m.column));
    else if constexpr (c.kind == Kind::Text) o.text(m.key, r.textView(m.column));
    else if constexpr (c.kind == Kind::Bool) o.boolean(m.key, r.integer(m.column) != 0);
    else if constexpr (c.kind == Kind::NullableInt) {
      if (r.isNull(m.column)) {
        if constexpr (c.shown != columns::Shown::WhenNotNull) o.null(m.key);
      } else {
        o.integer(m.key, r.integer(m.column));
      }
    } else if constexpr (c.kind == Kind::NullableText) {
      if (r.isNull(m.column)) o.null(m.key);
      else o.text(m.key, r.textView(m.column));
    } else {
      static_assert(c.kind != Kind::Blob, "bytes are never written into a record's text");
    }
  }
}

// A row of table `Cols` as its record's text, the members `Extras` names written by `extra(o,
// which)` (which: std::integral_constant of its place in Extras), each in its place.
template <const auto& Cols, const auto& Extras = kNoExtras, class Row, class Extra>
void writeColumns(ObjectText& o, const Row& r, View v, Extra&& extra) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (writeMember<Cols, Extras, I>(o, r, v, extra), ...);
  }(std::make_index_sequence<kMembers<Cols, Extras>.size()>());
}
template <const auto& Cols, class Row>
void writeColumns(ObjectText& o, const Row& r, View v = {}) {
  writeColumns<Cols>(o, r, v, [](ObjectText&, auto) {});
}

inline constexpr std::array<std::string_view, 1> kLinesKey{"lines"};
inline constexpr std::array<std::string_view, 1> kChecksKey{"checks"};

template <class Row>
void writeLine(std::string& out, InvoiceKind kind, const Row& s, Form form = Form::Reply) {
  ObjectText l(out);
  // The owner's key (invoice_id, purchase_id or sale_id) falls among the others by its name.
  switch (kind) {
    case InvoiceKind::Invoice: writeColumns<columns::kInvoiceLine>(l, s, {kind, form}); break;
    case InvoiceKind::Sale: writeColumns<columns::kSaleLine>(l, s, {kind, form}); break;
    case InvoiceKind::Purchase: writeColumns<columns::kPurchaseLine>(l, s, {kind, form}); break;
  }
}

// A record row of `s` with its lines, which `lines` writes into the list it is given.
template <class Row, class WriteLines>
void writeInvoice(std::string& out, InvoiceKind kind, const Row& s, WriteLines&& lines, Form form = Form::Reply) {
  ObjectText r(out);
  writeColumns<columns::kInvoice, kLinesKey>(r, s, {kind, form}, [&](ObjectText& o, auto) {
    o.key("lines") += '[';
    lines(out);
    out += ']';
  });
}

// What a listed cheque shows of its receipt and the sales invoice that receipt pays, by
// receipt id; the engines add their own WHERE to this text.
constexpr const char* kChequeOwnerQuery =
    "SELECT r.id, r.date, r.sale_id, coalesce(s.invoice_no, ''), coalesce(s.description, '')"
    " FROM receipts r LEFT JOIN sales s ON s.id = r.sale_id";

struct ChequeOwner {
  std::string receipt_date;
  std::optional<std::int64_t> sale_id;
  std::string sale_invoice_no;
  std::string sale_description;
};

template <class Row>
ChequeOwner chequeOwner(const Row& r) {
  return {std::string(r.textView(1)), r.isNull(2) ? std::nullopt : std::optional<std::int64_t>(r.integer(2)),
          std::string(r.textView(3)), std::string(r.textView(4))};
}

// A received cheque's row says so beside the issued ones, and names its sales invoice's number
// under the key an issued cheque names its purchase's by.
inline constexpr std::array<std::string_view, 6> kChequeOwnerKeys{"direction", "invoice_no", "receipt_date",
                                                                  "sale_description", "sale_id", "sale_invoice_no"};

template <class Row>
void writeCheque(std::string& out, const Row& s) {
  ObjectText c(out);
  writeColumns<columns::kCheque>(c, s);
}

// A cheque as list_cheques gives it: `c` a row of chequeColumns(), `o` its receipt's, whose
// members stand among the cheque's by their keys.
template <class Row>
void writeListedCheque(std::string& out, const ChequeOwner& o, const Row& c) {
  ObjectText w(out);
  writeColumns<columns::kCheque, kChequeOwnerKeys>(w, c, {}, [&](ObjectText& t, auto which) {
    constexpr std::string_view key = kChequeOwnerKeys[decltype(which)::value];
    if constexpr (decltype(which)::value == 0) t.text(key, "received");
    else if constexpr (decltype(which)::value == 1) t.text(key, o.sale_invoice_no);
    else if constexpr (decltype(which)::value == 2) t.text(key, o.receipt_date);
    else if constexpr (decltype(which)::value == 3) t.text(key, o.sale_description);
    else if constexpr (decltype(which)::value == 4) {
      if (o.sale_id) t.integer(key, *o.sale_id);
      else t.null(key);
    } else t.text(key, o.sale_invoice_no);
  });
}

// The one cheque `cheque` holds (a query of chequeColumns()) with its owner, which `owner` holds (a
// query of kChequeOwnerQuery with kOwnerOfCheque); null when there is none.
constexpr const char* kOwnerOfCheque = " WHERE r.id = (SELECT receipt_id FROM receipt_checks WHERE id = ";
template <class Rows>
std::string listedChequeText(Rows& cheque, Rows& owner) {
  if (!cheque.step() || !owner.step()) return "null";
  std::string out;
  writeListedCheque(out, chequeOwner(owner), cheque);
  return out;
}

// Every cheque of `cheques` (rows of chequeColumns(), any order) with its owner from `owners`
// (rows of kChequeOwnerQuery), and those `issued` hands to `add(due, id, write)` (the firm's own,
// ledger/payments.h), by due date then received before issued then id, byte by byte on every
// engine. Both are
// read straight through and the order made here: ordering tens of thousands of rows by date
// in the database costs it a lookup of each row, several times the work of reading them.
template <class Rows, class Issued>
void writeChequeList(std::string& out, Rows& owners, Rows& cheques, Issued&& issued) {
  std::unordered_map<std::int64_t, ChequeOwner> ownerOf;
  while (owners.step()) ownerOf.emplace(owners.integer(0), chequeOwner(owners));
  // A due date is at most 10 bytes (YYYY/MM/DD, checked on every way in); zero-padded it
  // sorts as its text does, without a string of its own.
  struct Written {
    std::array<char, 16> due;
    std::int64_t id;
    std::size_t start, size;
    bool issued;
  };
  std::vector<Written> order;
  std::string texts;  // every cheque's text, one after another as read
  while (cheques.step()) {
    auto o = ownerOf.find(cheques.integer(columns::kChequeOwner));
    if (o == ownerOf.end()) continue;  // never: a receipt's cheques go with it
    const std::size_t start = texts.size();
    writeListedCheque(texts, o->second, cheques);
    Written w{{}, cheques.integer(chequeAt("id")), start, texts.size() - start, false};
    const std::string_view due = cheques.textView(chequeAt("check_date"));
    due.copy(w.due.data(), std::min(due.size(), w.due.size()));
    order.push_back(w);
  }
  issued([&](std::string_view due, std::int64_t id, auto&& write) {
    const std::size_t start = texts.size();
    write(texts);
    Written w{{}, id, start, texts.size() - start, true};
    due.copy(w.due.data(), std::min(due.size(), w.due.size()));
    order.push_back(w);
  });
  std::sort(order.begin(), order.end(), [](const Written& a, const Written& b) {
    const int c = std::memcmp(a.due.data(), b.due.data(), a.due.size());
    return c != 0 ? c < 0 : a.issued != b.issued ? b.issued : a.id < b.id;
  });
  out.reserve(out.size() + texts.size() + order.size() + 2);
  out += '[';
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i) out += ',';
    out.append(texts, order[i].start, order[i].size);
  }
  out += ']';
}

// What a receipt shows of the sales invoice it names, as that invoice is now: its number and
// what it still owes (ledger/money_in.h reads them), by sales invoice id.
struct SaleNow {
  std::string invoice_no;
  std::int64_t remainder = 0;
};
using SalesNow = std::unordered_map<std::int64_t, SaleNow>;

// A receipt's row with its sales invoice's number as it is now in place of the one stored at
// save, which stands only for a receipt that names none.
template <class Row>
struct WithSaleNumber {
  static constexpr int kNumber = columns::at(columns::kReceipt, "invoice_no");
  const Row& row;
  const SaleNow* sale;
  std::int64_t integer(int c) const { return row.integer(c); }
  double real(int c) const { return row.real(c); }
  std::string_view textView(int c) const {
    return sale && c == kNumber ? std::string_view(sale->invoice_no) : row.textView(c);
  }
  bool isNull(int c) const { return row.isNull(c); }
};

inline constexpr std::array<std::string_view, 2> kReceiptReplyKeys{"checks", "sale_remainder"};

// A receipt's reply also says what its sales invoice still owes (null when it names none); the
// kept form, written into the history, holds the receipt alone.
template <class Row, class WriteCheques>
void writeReceipt(std::string& out, const Row& s, WriteCheques&& checks, const SalesNow& sales,
                  Form form = Form::Reply) {
  constexpr int kSale = columns::at(columns::kReceipt, "sale_id");
  const SaleNow* sale = nullptr;
  if (!s.isNull(kSale))
    if (auto found = sales.find(s.integer(kSale)); found != sales.end()) sale = &found->second;
  const WithSaleNumber<Row> row{s, sale};
  ObjectText r(out);
  auto extra = [&](ObjectText& o, auto which) {
    if constexpr (decltype(which)::value == 0) {
      o.key("checks") += '[';
      checks(out);
      out += ']';
    } else if (sale) {
      o.integer("sale_remainder", sale->remainder);
    } else {
      o.null("sale_remainder");
    }
  };
  if (form == Form::EveryColumn) writeColumns<columns::kReceipt, kChecksKey>(r, row, {}, extra);
  else writeColumns<columns::kReceipt, kReceiptReplyKeys>(r, row, {}, extra);
}

// Writes every child row left in `children` as a JSON list's items.
template <class Rows, class WriteChild>
void writeAll(std::string& out, Rows& children, WriteChild&& writeChild) {
  for (bool first = true; children.step(); first = false) {
    if (!first) out += ',';
    writeChild(out, children);
  }
}

// One invoice-shaped record: `record` stands on its row, `lines` holds its lines by id.
template <class Rows>
std::string invoiceText(InvoiceKind kind, const Rows& record, Rows& lines, Form form = Form::Reply) {
  std::string out;
  writeInvoice(
      out, kind, record,
      [&](std::string& o) {
        writeAll(o, lines, [kind, form](std::string& oo, const Rows& l) { writeLine(oo, kind, l, form); });
      },
      form);
  return out;
}

template <class Rows>
std::string receiptText(const Rows& receipt, Rows& checks, const SalesNow& sales, Form form = Form::Reply) {
  std::string out;
  writeReceipt(
      out, receipt, [&](std::string& o) { writeAll(o, checks, [](std::string& oo, const Rows& c) { writeCheque(oo, c); }); },
      sales, form);
  return out;
}

// Every child (line or cheque) of a list's records, its text written as it was read and the
// texts ordered by owner then id, ascending. The children are read straight through in the
// table's own order and grouped here: reading them by owner through its index costs the
// database a lookup of each row, more than reading and writing them together. The texts go into
// pieces of about a megabyte, so the texts written so far are not copied each time they double.
struct ChildTexts {
  struct Child {
    std::int64_t owner, id;
    std::uint32_t piece, start, size;  // in `pieces`
  };
  static constexpr std::size_t kPiece = 1 << 20;
  std::vector<std::string> pieces;
  std::vector<Child> byOwner;
  std::string_view text(const Child& c) const { return std::string_view(pieces[c.piece]).substr(c.start, c.size); }
  std::size_t bytes() const {
    std::size_t n = 0;
    for (const std::string& p : pieces) n += p.size();
    return n;
  }
};

template <class Rows, class WriteChild>
ChildTexts readChildren(Rows& children, int ownerColumn, int idColumn, WriteChild&& writeChild) {
  ChildTexts c;
  while (children.step()) {
    // A piece is closed once it is 15/16 full; a child longer than what is left (64 KB at
    // least) makes its piece longer, which moves that piece alone.
    if (c.pieces.empty() || c.pieces.back().size() > ChildTexts::kPiece - ChildTexts::kPiece / 16) {
      c.pieces.emplace_back().reserve(ChildTexts::kPiece);
    }
    std::string& piece = c.pieces.back();
    const std::size_t start = piece.size();
    writeChild(piece, children);
    c.byOwner.push_back({children.integer(ownerColumn), children.integer(idColumn),
                         static_cast<std::uint32_t>(c.pieces.size() - 1), static_cast<std::uint32_t>(start),
                         static_cast<std::uint32_t>(piece.size() - start)});
  }
  auto before = [](const ChildTexts::Child& a, const ChildTexts::Child& b) {
    return a.owner != b.owner ? a.owner < b.owner : a.id < b.id;
  };
  // Read in the table's order, they mostly are in this order already: only the lines of an
  // edited record stand apart.
  if (!std::is_sorted(c.byOwner.begin(), c.byOwner.end(), before))
    std::sort(c.byOwner.begin(), c.byOwner.end(), before);
  return c;
}

// Writes every record of `records` (a query newest first, its id the first column) with the
// children of `children` (a query in any order), each record's oldest first.
template <class Rows, class WriteRecord, class WriteChild>
void writeNewestFirst(std::string& out, Rows& records, Rows& children, int ownerColumn, int idColumn,
                      WriteRecord&& writeRecord, WriteChild&& writeChild) {
  const ChildTexts c = readChildren(children, ownerColumn, idColumn, writeChild);
  // Room for the children's texts and up to twice as much again for their records (an invoice
  // of one line), so that a list, and mostly the report, is written without being moved: what
  // is reserved and never written is never given pages by the system.
  out.reserve(out.size() + 3 * c.bytes() + 2);
  out += '[';
  // The records go from the highest id down, so their children are taken from the end.
  auto end = c.byOwner.end();
  bool first = true;
  while (records.step()) {
    const std::int64_t id = records.integer(0);
    // Children of records that no longer exist are passed over.
    while (end != c.byOwner.begin() && std::prev(end)->owner > id) --end;
    const auto mineEnd = end;
    while (end != c.byOwner.begin() && std::prev(end)->owner == id) --end;
    const auto mine = end;
    if (!first) out += ',';
    first = false;
    writeRecord(out, records, [&](std::string& o) {
      for (auto child = mine; child != mineEnd; ++child) {
        if (child != mine) o += ',';
        o.append(c.text(*child));
      }
    });
  }
  out += ']';
}

// A list of invoice-shaped records: records newest first, their lines in any order.
template <class Rows>
void writeInvoiceList(std::string& out, InvoiceKind kind, Rows& records, Rows& lines) {
  writeNewestFirst(
      out, records, lines, columns::kLineOwner, lineAt("id"),
      [kind](std::string& o, const Rows& rec, auto&& ls) { writeInvoice(o, kind, rec, ls); },
      [kind](std::string& o, const Rows& line) { writeLine(o, kind, line); });
}

template <class Rows>
void writeReceiptList(std::string& out, Rows& receipts, Rows& checks, const SalesNow& sales) {
  writeNewestFirst(
      out, receipts, checks, columns::kChequeOwner, chequeAt("id"),
      [&sales](std::string& o, const Rows& rec, auto&& cs) { writeReceipt(o, rec, cs, sales); },
      [](std::string& o, const Rows& c) { writeCheque(o, c); });
}

// {"invoices":[…],"receipts":[…],"sales":[…]}; the caller reads all three from one snapshot.
template <class WriteInvoices, class WriteReceipts>
std::string reportText(WriteInvoices&& invoices, WriteReceipts&& receipts) {
  std::string out = "{\"invoices\":";
  invoices(out, InvoiceKind::Invoice);
  out += ",\"receipts\":";
  receipts(out);
  out += ",\"sales\":";
  invoices(out, InvoiceKind::Sale);
  out += '}';
  return out;
}

}  // namespace tarnel::server::records
