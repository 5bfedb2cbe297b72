#include "store.h"

#include <cmath>
#include <ctime>
#include <vector>

#include "json/writer.h"

namespace tarnel::server {

namespace {

// Table names come from this fixed table only, never from a request.
struct Tables {
  const char* records;
  const char* lines;
  const char* owner;  // the lines' key of their record
};

const Tables& tables(InvoiceKind kind) {
  static const Tables invoice{"invoices", "invoice_lines", "invoice_id"};
  static const Tables sale{"sales", "sale_lines", "sale_id"};
  static const Tables purchase{"purchases", "purchase_lines", "purchase_id"};
  switch (kind) {
    case InvoiceKind::Invoice: return invoice;
    case InvoiceKind::Sale: return sale;
    case InvoiceKind::Purchase: return purchase;
  }
  return invoice;
}

std::string sql(const char* a, const char* b = "", const char* c = "", const char* d = "",
                const char* e = "") {
  return std::string(a) + b + c + d + e;
}

constexpr const char* kInvoiceCols =
    " id, invoice_no, order_no, date, description, total_amount, total_qty, created_at, updated_at ";
constexpr const char* kLineCols =
    " id, product_name, quantity, unit_price, line_total, description, ";
constexpr const char* kCheckCols = " id, receipt_id, check_no, amount, check_date ";
constexpr const char* kReceiptCols =
    " id, sale_id, invoice_no, date, description, total_amount, cash_amount, non_cash_amount,"
    " is_non_cash, share_zelmavi, share_darmik, created_at, updated_at ";

// A JSON object written straight into the reply's text, keys in the order they are added:
// lists of tens of thousands of records are never built as a tree of values first.
class ObjectText {
 public:
  explicit ObjectText(std::string& out) : out_(out) { out_ += '{'; }
  ~ObjectText() { out_ += '}'; }
  ObjectText(const ObjectText&) = delete;
  ObjectText& operator=(const ObjectText&) = delete;

  void integer(std::string_view k, std::int64_t v) { key(k) += std::to_string(v); }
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
    if (!first_) out_ += ',';
    first_ = false;
    json::writeString(out_, k);
    out_ += ':';
    return out_;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

void writeLine(std::string& out, InvoiceKind kind, const Stmt& s) {
  ObjectText l(out);
  l.integer("id", s.integer(0));
  l.integer(tables(kind).owner, s.integer(6));
  l.text("product_name", s.textView(1));
  l.real("quantity", s.real(2));
  l.integer("unit_price", s.integer(3));
  l.integer("line_total", s.integer(4));
  if (kind == InvoiceKind::Invoice) l.text("description", s.textView(5));
}

// A record row of `s` with its lines, which `lines` writes into the list it is given.
template <class WriteLines>
void writeInvoice(std::string& out, InvoiceKind kind, const Stmt& s, WriteLines&& lines) {
  ObjectText r(out);
  r.integer("id", s.integer(0));
  if (kind != InvoiceKind::Purchase) {
    r.text("invoice_no", s.textView(1));
    r.text("order_no", s.textView(2));
  }
  r.text("date", s.textView(3));
  r.text("description", s.textView(4));
  r.integer("total_amount", s.integer(5));
  if (kind != InvoiceKind::Purchase) r.real("total_qty", s.real(6));
  r.key("lines") += '[';
  lines(out);
  out += ']';
  r.text("created_at", s.textView(7));
  r.text("updated_at", s.textView(8));
}

void writeCheck(std::string& out, const Stmt& s) {
  ObjectText c(out);
  c.integer("id", s.integer(0));
  c.integer("receipt_id", s.integer(1));
  c.text("check_no", s.textView(2));
  c.integer("amount", s.integer(3));
  c.text("check_date", s.textView(4));
}

template <class WriteChecks>
void writeReceipt(std::string& out, const Stmt& s, WriteChecks&& checks) {
  ObjectText r(out);
  r.integer("id", s.integer(0));
  if (s.isNull(1)) r.null("sale_id");
  else r.integer("sale_id", s.integer(1));
  r.text("invoice_no", s.textView(2));
  r.text("date", s.textView(3));
  r.text("description", s.textView(4));
  r.integer("total_amount", s.integer(5));
  r.integer("cash_amount", s.integer(6));
  r.integer("non_cash_amount", s.integer(7));
  r.boolean("is_non_cash", s.integer(8) != 0);
  r.integer("share_zelmavi", s.integer(9));
  r.integer("share_darmik", s.integer(10));
  r.key("checks") += '[';
  checks(out);
  out += ']';
  r.text("created_at", s.textView(11));
  r.text("updated_at", s.textView(12));
}

// Writes every record of `records` (newest first) with the children of `children`, a query
// ordered by owner and id, both descending: one pass over each, matched like a merge. A
// record's children arrive newest first and are written oldest first.
template <class WriteRecord, class WriteChild>
void writeNewestFirst(std::string& out, Stmt& records, Stmt& children, int ownerColumn,
                      WriteRecord&& writeRecord, WriteChild&& writeChild) {
  out += '[';
  bool haveChild = children.step();
  std::vector<std::string> mine;
  std::string one;
  bool first = true;
  while (records.step()) {
    const std::int64_t id = records.integer(0);
    mine.clear();
    // Children of records that no longer exist are passed over.
    while (haveChild && children.integer(ownerColumn) > id) haveChild = children.step();
    while (haveChild && children.integer(ownerColumn) == id) {
      one.clear();
      writeChild(one, children);
      mine.push_back(one);
      haveChild = children.step();
    }
    if (!first) out += ',';
    first = false;
    writeRecord(out, records, [&](std::string& o) {
      for (auto it = mine.rbegin(); it != mine.rend(); ++it) {
        if (it != mine.rbegin()) o += ',';
        o += *it;
      }
    });
  }
  out += ']';
}

}  // namespace

std::string nowText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

void Store::insertLines(InvoiceKind kind, std::int64_t owner, const InvoiceIn& in) {
  const Tables& t = tables(kind);
  Stmt s(db_.handle(), sql("INSERT INTO ", t.lines, " (", t.owner,
                           ", product_name, quantity, unit_price, line_total, description)"
                           " VALUES (?, ?, ?, ?, ?, ?)"));
  for (const LineIn& l : in.lines) {
    s.bind(1, owner).bind(2, l.product_name).bind(3, l.quantity).bind(4, l.unit_price);
    s.bind(5, l.line_total).bind(6, l.description);
    s.run();
    s.reset();
  }
}

std::string Store::readInvoice(InvoiceKind kind, std::int64_t id) {
  const Tables& t = tables(kind);
  Stmt s(db_.handle(), sql("SELECT", kInvoiceCols, "FROM ", t.records, " WHERE id = ?"));
  s.bind(1, id);
  if (!s.step()) throw NotFound();
  Stmt ls(db_.handle(), sql("SELECT", kLineCols, t.owner, sql(" FROM ", t.lines, " WHERE ", t.owner,
                                                              " = ? ORDER BY id").c_str()));
  ls.bind(1, id);
  std::string out;
  writeInvoice(out, kind, s, [&](std::string& o) {
    for (bool first = true; ls.step(); first = false) {
      if (!first) o += ',';
      writeLine(o, kind, ls);
    }
  });
  return out;
}

std::string Store::createInvoice(InvoiceKind kind, const InvoiceIn& in) {
  std::lock_guard lock(mu_);
  Transaction tx(db_);
  std::string now = nowText();
  Stmt s(db_.handle(), sql("INSERT INTO ", tables(kind).records,
                           " (invoice_no, order_no, date, description, total_amount, total_qty,"
                           " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
  s.bind(1, in.invoice_no).bind(2, in.order_no).bind(3, in.date).bind(4, in.description);
  s.bind(5, in.total_amount).bind(6, in.total_qty).bind(7, now).bind(8, now);
  s.run();
  std::int64_t id = db_.lastInsertId();
  insertLines(kind, id, in);
  std::string rec = readInvoice(kind, id);
  tx.commit();
  return rec;
}

std::string Store::updateInvoice(InvoiceKind kind, std::int64_t id, const InvoiceIn& in) {
  std::lock_guard lock(mu_);
  Transaction tx(db_);
  const Tables& t = tables(kind);
  Stmt s(db_.handle(), sql("UPDATE ", t.records,
                           " SET invoice_no = ?, order_no = ?, date = ?, description = ?,"
                           " total_amount = ?, total_qty = ?, updated_at = ? WHERE id = ?"));
  s.bind(1, in.invoice_no).bind(2, in.order_no).bind(3, in.date).bind(4, in.description);
  s.bind(5, in.total_amount).bind(6, in.total_qty).bind(7, nowText()).bind(8, id);
  s.run();
  if (db_.changes() == 0) throw NotFound();
  Stmt del(db_.handle(), sql("DELETE FROM ", t.lines, " WHERE ", t.owner, " = ?"));
  del.bind(1, id).run();
  insertLines(kind, id, in);
  std::string rec = readInvoice(kind, id);
  tx.commit();
  return rec;
}

std::string Store::getInvoice(InvoiceKind kind, std::int64_t id) {
  std::lock_guard lock(mu_);
  return readInvoice(kind, id);
}

void Store::writeInvoices(std::string& out, InvoiceKind kind) {
  const Tables& t = tables(kind);
  Stmt s(db_.handle(), sql("SELECT", kInvoiceCols, "FROM ", t.records, " ORDER BY id DESC"));
  Stmt ls(db_.handle(), sql("SELECT", kLineCols, t.owner,
                            sql(" FROM ", t.lines, " ORDER BY ", t.owner, " DESC, id DESC").c_str()));
  writeNewestFirst(
      out, s, ls, 6,
      [kind](std::string& o, const Stmt& rec, auto&& lines) { writeInvoice(o, kind, rec, lines); },
      [kind](std::string& o, const Stmt& line) { writeLine(o, kind, line); });
}

void Store::writeReceipts(std::string& out) {
  Stmt s(db_.handle(), sql("SELECT", kReceiptCols, "FROM receipts ORDER BY id DESC"));
  Stmt cs(db_.handle(), sql("SELECT", kCheckCols, "FROM receipt_checks ORDER BY receipt_id DESC, id DESC"));
  writeNewestFirst(
      out, s, cs, 1, [](std::string& o, const Stmt& rec, auto&& checks) { writeReceipt(o, rec, checks); },
      writeCheck);
}

std::string Store::listInvoices(InvoiceKind kind) {
  std::lock_guard lock(mu_);
  ReadSnapshot snapshot(db_);  // the records and their lines as of one moment
  std::string out;
  writeInvoices(out, kind);
  return out;
}

std::string Store::listReceipts() {
  std::lock_guard lock(mu_);
  ReadSnapshot snapshot(db_);
  std::string out;
  writeReceipts(out);
  return out;
}

std::string Store::report() {
  std::lock_guard lock(mu_);
  // One snapshot for all three lists: a receipt never names a sales invoice the report lacks.
  ReadSnapshot snapshot(db_);
  std::string out = "{\"invoices\":";
  writeInvoices(out, InvoiceKind::Invoice);
  out += ",\"receipts\":";
  writeReceipts(out);
  out += ",\"sales\":";
  writeInvoices(out, InvoiceKind::Sale);
  out += '}';
  return out;
}

void Store::removeInvoice(InvoiceKind kind, std::int64_t id) {
  std::lock_guard lock(mu_);
  Transaction tx(db_);
  const Tables& t = tables(kind);
  Stmt del(db_.handle(), sql("DELETE FROM ", t.lines, " WHERE ", t.owner, " = ?"));
  del.bind(1, id).run();
  Stmt s(db_.handle(), sql("DELETE FROM ", t.records, " WHERE id = ?"));
  s.bind(1, id).run();
  if (db_.changes() == 0) throw NotFound();
  tx.commit();
}

void Store::insertChecks(std::int64_t owner, const ReceiptIn& in) {
  Stmt s(db_.handle(),
         "INSERT INTO receipt_checks (receipt_id, check_no, amount, check_date) VALUES (?, ?, ?, ?)");
  for (const CheckIn& c : in.checks) {
    s.bind(1, owner).bind(2, c.check_no).bind(3, c.amount).bind(4, c.check_date);
    s.run();
    s.reset();
  }
}

std::string Store::readReceipt(std::int64_t id) {
  Stmt s(db_.handle(), sql("SELECT", kReceiptCols, "FROM receipts WHERE id = ?"));
  s.bind(1, id);
  if (!s.step()) throw NotFound();
  Stmt cs(db_.handle(), sql("SELECT", kCheckCols, "FROM receipt_checks WHERE receipt_id = ? ORDER BY id"));
  cs.bind(1, id);
  std::string out;
  writeReceipt(out, s, [&](std::string& o) {
    for (bool first = true; cs.step(); first = false) {
      if (!first) o += ',';
      writeCheck(o, cs);
    }
  });
  return out;
}

std::string Store::createReceipt(const ReceiptIn& in) {
  std::lock_guard lock(mu_);
  Transaction tx(db_);
  std::string now = nowText();
  Shares sh = calculateShares(in.total_amount);
  Stmt s(db_.handle(),
         "INSERT INTO receipts (sale_id, invoice_no, date, description, total_amount, cash_amount,"
         " non_cash_amount, is_non_cash, share_zelmavi, share_darmik, created_at, updated_at)"
         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind(1, in.sale_id).bind(2, in.invoice_no).bind(3, in.date).bind(4, in.description);
  s.bind(5, in.total_amount).bind(6, in.cash_amount).bind(7, in.non_cash_amount);
  s.bind(8, std::int64_t{in.is_non_cash}).bind(9, sh.zelmavi).bind(10, sh.darmik);
  s.bind(11, now).bind(12, now);
  s.run();
  std::int64_t id = db_.lastInsertId();
  insertChecks(id, in);
  std::string rec = readReceipt(id);
  tx.commit();
  return rec;
}

std::string Store::updateReceipt(std::int64_t id, const ReceiptIn& in) {
  std::lock_guard lock(mu_);
  Transaction tx(db_);
  Shares sh = calculateShares(in.total_amount);
  Stmt s(db_.handle(),
         "UPDATE receipts SET sale_id = ?, invoice_no = ?, date = ?, description = ?,"
         " total_amount = ?, cash_amount = ?, non_cash_amount = ?, is_non_cash = ?,"
         " share_zelmavi = ?, share_darmik = ?, updated_at = ? WHERE id = ?");
  s.bind(1, in.sale_id).bind(2, in.invoice_no).bind(3, in.date).bind(4, in.description);
  s.bind(5, in.total_amount).bind(6, in.cash_amount).bind(7, in.non_cash_amount);
  s.bind(8, std::int64_t{in.is_non_cash}).bind(9, sh.zelmavi).bind(10, sh.darmik);
  s.bind(11, nowText()).bind(12, id);
  s.run();
  if (db_.changes() == 0) throw NotFound();
  Stmt del(db_.handle(), "DELETE FROM receipt_checks WHERE receipt_id = ?");
  del.bind(1, id).run();
  insertChecks(id, in);
  std::string rec = readReceipt(id);
  tx.commit();
  return rec;
}

std::string Store::getReceipt(std::int64_t id) {
  std::lock_guard lock(mu_);
  return readReceipt(id);
}

void Store::removeReceipt(std::int64_t id) {
  std::lock_guard lock(mu_);
  Transaction tx(db_);
  Stmt del(db_.handle(), "DELETE FROM receipt_checks WHERE receipt_id = ?");
  del.bind(1, id).run();
  Stmt s(db_.handle(), "DELETE FROM receipts WHERE id = ?");
  s.bind(1, id).run();
  if (db_.changes() == 0) throw NotFound();
  tx.commit();
}

void Store::putUser(const std::string& name, const std::string& salt, const std::string& hash,
                    int iterations) {
  std::lock_guard lock(mu_);
  Transaction tx(db_);
  Stmt s(db_.handle(),
         "INSERT INTO users (username, salt, hash, iterations, created_at) VALUES (?, ?, ?, ?, ?)"
         " ON CONFLICT(username) DO UPDATE SET salt = excluded.salt, hash = excluded.hash,"
         " iterations = excluded.iterations");
  s.bind(1, name).bindBlob(2, salt.data(), static_cast<int>(salt.size()));
  s.bindBlob(3, hash.data(), static_cast<int>(hash.size())).bind(4, std::int64_t{iterations});
  s.bind(5, nowText());
  s.run();
  // A new password ends the user's old sessions.
  Stmt end(db_.handle(),
           "DELETE FROM sessions WHERE user_id = (SELECT id FROM users WHERE username = ?)");
  end.bind(1, name).run();
  tx.commit();
}

std::optional<UserSecret> Store::findUser(const std::string& name) {
  std::lock_guard lock(mu_);
  Stmt s(db_.handle(), "SELECT id, salt, hash, iterations FROM users WHERE username = ?");
  s.bind(1, name);
  if (!s.step()) return std::nullopt;
  return UserSecret{s.integer(0), s.blob(1), s.blob(2), static_cast<int>(s.integer(3))};
}

void Store::addSession(std::int64_t userId, const std::string& tokenHash, std::int64_t now) {
  std::lock_guard lock(mu_);
  Stmt s(db_.handle(),
         "INSERT INTO sessions (token_hash, user_id, created_at, last_seen_at) VALUES (?, ?, ?, ?)");
  s.bindBlob(1, tokenHash.data(), static_cast<int>(tokenHash.size())).bind(2, userId);
  s.bind(3, now).bind(4, now);
  s.run();
}

std::optional<std::int64_t> Store::liveSession(const std::string& tokenHash, std::int64_t now,
                                               const SessionLimits& limits) {
  constexpr std::int64_t kTouchEvery = 60;
  std::lock_guard lock(mu_);
  Stmt s(db_.handle(), "SELECT user_id, created_at, last_seen_at FROM sessions WHERE token_hash = ?");
  s.bindBlob(1, tokenHash.data(), static_cast<int>(tokenHash.size()));
  if (!s.step()) return std::nullopt;
  const std::int64_t user = s.integer(0), created = s.integer(1), seen = s.integer(2);
  if (now - seen >= limits.idle || now - created >= limits.lifetime) {
    Stmt end(db_.handle(), "DELETE FROM sessions WHERE token_hash = ?");
    end.bindBlob(1, tokenHash.data(), static_cast<int>(tokenHash.size())).run();
    return std::nullopt;
  }
  if (now - seen >= kTouchEvery) {
    Stmt touch(db_.handle(), "UPDATE sessions SET last_seen_at = ? WHERE token_hash = ?");
    touch.bind(1, now).bindBlob(2, tokenHash.data(), static_cast<int>(tokenHash.size())).run();
  }
  return user;
}

void Store::endSession(const std::string& tokenHash) {
  std::lock_guard lock(mu_);
  Stmt s(db_.handle(), "DELETE FROM sessions WHERE token_hash = ?");
  s.bindBlob(1, tokenHash.data(), static_cast<int>(tokenHash.size())).run();
}

void Store::removeExpiredSessions(std::int64_t now, const SessionLimits& limits) {
  std::lock_guard lock(mu_);
  Stmt s(db_.handle(), "DELETE FROM sessions WHERE last_seen_at <= ? OR created_at <= ?");
  s.bind(1, now - limits.idle).bind(2, now - limits.lifetime).run();
}

}  // namespace tarnel::server
