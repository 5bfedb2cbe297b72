#include "store.h"

#include <ctime>
#include <unordered_map>
#include <vector>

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
constexpr const char* kReceiptCols =
    " id, sale_id, invoice_no, date, description, total_amount, cash_amount, non_cash_amount,"
    " is_non_cash, share_zelmavi, share_darmik, created_at, updated_at ";

json::Value lineFrom(InvoiceKind kind, const Stmt& s) {
  json::Value l = json::Value::orderedObject();
  l.set("id", s.integer(0));
  l.set(tables(kind).owner, s.integer(6));
  l.set("product_name", s.text(1));
  l.set("quantity", s.real(2));
  l.set("unit_price", s.integer(3));
  l.set("line_total", s.integer(4));
  if (kind == InvoiceKind::Invoice) l.set("description", s.text(5));
  return l;
}

json::Value invoiceFrom(InvoiceKind kind, const Stmt& s) {
  json::Value r = json::Value::orderedObject();
  r.set("id", s.integer(0));
  if (kind != InvoiceKind::Purchase) {
    r.set("invoice_no", s.text(1));
    r.set("order_no", s.text(2));
  }
  r.set("date", s.text(3));
  r.set("description", s.text(4));
  r.set("total_amount", s.integer(5));
  if (kind != InvoiceKind::Purchase) r.set("total_qty", s.real(6));
  r.set("lines", json::Value::array());
  r.set("created_at", s.text(7));
  r.set("updated_at", s.text(8));
  return r;
}

json::Value checkFrom(const Stmt& s) {
  json::Value c = json::Value::orderedObject();
  c.set("id", s.integer(0));
  c.set("receipt_id", s.integer(1));
  c.set("check_no", s.text(2));
  c.set("amount", s.integer(3));
  c.set("check_date", s.text(4));
  return c;
}

json::Value receiptFrom(const Stmt& s) {
  json::Value r = json::Value::orderedObject();
  r.set("id", s.integer(0));
  r.set("sale_id", s.isNull(1) ? json::Value() : json::Value(s.integer(1)));
  r.set("invoice_no", s.text(2));
  r.set("date", s.text(3));
  r.set("description", s.text(4));
  r.set("total_amount", s.integer(5));
  r.set("cash_amount", s.integer(6));
  r.set("non_cash_amount", s.integer(7));
  r.set("is_non_cash", s.integer(8) != 0);
  r.set("share_zelmavi", s.integer(9));
  r.set("share_darmik", s.integer(10));
  r.set("checks", json::Value::array());
  r.set("created_at", s.text(11));
  r.set("updated_at", s.text(12));
  return r;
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

json::Value Store::readInvoice(InvoiceKind kind, std::int64_t id) {
  const Tables& t = tables(kind);
  Stmt s(db_.handle(), sql("SELECT", kInvoiceCols, "FROM ", t.records, " WHERE id = ?"));
  s.bind(1, id);
  if (!s.step()) throw NotFound();
  json::Value rec = invoiceFrom(kind, s);
  Stmt ls(db_.handle(), sql("SELECT", kLineCols, t.owner, sql(" FROM ", t.lines, " WHERE ", t.owner,
                                                              " = ? ORDER BY id").c_str()));
  ls.bind(1, id);
  json::Value& lines = *rec.find("lines");
  while (ls.step()) lines.push(lineFrom(kind, ls));
  return rec;
}

json::Value Store::createInvoice(InvoiceKind kind, const InvoiceIn& in) {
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
  json::Value rec = readInvoice(kind, id);
  tx.commit();
  return rec;
}

json::Value Store::updateInvoice(InvoiceKind kind, std::int64_t id, const InvoiceIn& in) {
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
  json::Value rec = readInvoice(kind, id);
  tx.commit();
  return rec;
}

json::Value Store::getInvoice(InvoiceKind kind, std::int64_t id) {
  std::lock_guard lock(mu_);
  return readInvoice(kind, id);
}

json::Value Store::listInvoices(InvoiceKind kind) {
  std::lock_guard lock(mu_);
  const Tables& t = tables(kind);
  // One read transaction, so the records and their lines come from the same snapshot.
  db_.exec("BEGIN");
  try {
    json::Array out;
    std::unordered_map<std::int64_t, size_t> index;
    {
      Stmt s(db_.handle(), sql("SELECT", kInvoiceCols, "FROM ", t.records, " ORDER BY id DESC"));
      while (s.step()) {
        index.emplace(s.integer(0), out.size());
        out.push_back(invoiceFrom(kind, s));
      }
    }
    {
      Stmt ls(db_.handle(), sql("SELECT", kLineCols, t.owner, sql(" FROM ", t.lines, " ORDER BY id").c_str()));
      while (ls.step()) {
        auto it = index.find(ls.integer(6));
        if (it != index.end()) out[it->second].find("lines")->push(lineFrom(kind, ls));
      }
    }
    db_.exec("COMMIT");
    return json::Value(std::move(out));
  } catch (...) {
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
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

json::Value Store::readReceipt(std::int64_t id) {
  Stmt s(db_.handle(), sql("SELECT", kReceiptCols, "FROM receipts WHERE id = ?"));
  s.bind(1, id);
  if (!s.step()) throw NotFound();
  json::Value rec = receiptFrom(s);
  Stmt cs(db_.handle(),
          "SELECT id, receipt_id, check_no, amount, check_date FROM receipt_checks"
          " WHERE receipt_id = ? ORDER BY id");
  cs.bind(1, id);
  json::Value& checks = *rec.find("checks");
  while (cs.step()) checks.push(checkFrom(cs));
  return rec;
}

json::Value Store::createReceipt(const ReceiptIn& in) {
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
  json::Value rec = readReceipt(id);
  tx.commit();
  return rec;
}

json::Value Store::updateReceipt(std::int64_t id, const ReceiptIn& in) {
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
  json::Value rec = readReceipt(id);
  tx.commit();
  return rec;
}

json::Value Store::getReceipt(std::int64_t id) {
  std::lock_guard lock(mu_);
  return readReceipt(id);
}

json::Value Store::listReceipts() {
  std::lock_guard lock(mu_);
  db_.exec("BEGIN");
  try {
    json::Array out;
    std::unordered_map<std::int64_t, size_t> index;
    {
      Stmt s(db_.handle(), sql("SELECT", kReceiptCols, "FROM receipts ORDER BY id DESC"));
      while (s.step()) {
        index.emplace(s.integer(0), out.size());
        out.push_back(receiptFrom(s));
      }
    }
    {
      Stmt cs(db_.handle(),
              "SELECT id, receipt_id, check_no, amount, check_date FROM receipt_checks ORDER BY id");
      while (cs.step()) {
        auto it = index.find(cs.integer(1));
        if (it != index.end()) out[it->second].find("checks")->push(checkFrom(cs));
      }
    }
    db_.exec("COMMIT");
    return json::Value(std::move(out));
  } catch (...) {
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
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
