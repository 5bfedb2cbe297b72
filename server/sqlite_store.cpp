/*
 * Stores invoices, receipts, users, sessions, desks and login locks in SQLite, and returns
 * invoices and receipts as ready-made text. Methods that touch the database for a caller take mu_
 * first; helpers such as readInvoice, insertLines and keepReply take no lock and rely on the
 * calling method holding it. A write made of several statements runs in a Transaction and counts
 * only once commit is reached. Updates and removals compare the stored version with the expected
 * one before they change anything. Lists, the report and the ledger check read under one
 * ReadSnapshot.
 */
#include "sqlite_store.h"

#include "ledger_rules.h"
#include "record_text.h"

namespace tarnel::server {

using namespace records;

// The table name is joined into the SQL because SQLite can't bind identifiers, so it must come
// from code and never from input. A missing row gives nullopt, which callers hand on to
// rules::checkVersion.
std::optional<std::int64_t> SqliteStore::versionOf(const char* table, std::int64_t id) {
  Stmt s(db_.handle(), sql("SELECT version FROM ", table, " WHERE id = ?"));
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return s.integer(0);
}

// Looks up the reply saved for this user and request id; a null key means the caller asked for no
// replay protection. The age of the row isn't checked here, so an old reply is still found until
// keepReply purges it.
std::optional<std::string> SqliteStore::priorReply(const RequestKey* key) {
  if (!key) return std::nullopt;
  Stmt s(db_.handle(), "SELECT reply FROM request_ids WHERE user_id = ? AND request_id = ?");
  s.bind(1, key->userId).bind(2, key->requestId);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

// Must run in the same transaction as the insert it describes, so that the record and its saved
// reply are committed together. Each keyed create also purges the old replies of all users, which
// is the only place here where they are deleted.
void SqliteStore::keepReply(const RequestKey* key, const std::string& reply) {
  if (!key) return;
  Stmt purge(db_.handle(), "DELETE FROM request_ids WHERE created_at < ?");
  purge.bind(1, key->now - kRequestKeptSeconds).run();
  Stmt s(db_.handle(), "INSERT INTO request_ids (user_id, request_id, reply, created_at) VALUES (?, ?, ?, ?)");
  s.bind(1, key->userId).bind(2, key->requestId).bind(3, reply).bind(4, key->now).run();
}

// A receipt without a sale passes. The caller holds mu_ from this check to its own write, so no
// other call on this store can remove the sale in between.
void SqliteStore::requireSale(const std::optional<std::int64_t>& saleId) {
  if (!saleId) return;
  Stmt s(db_.handle(), "SELECT 1 FROM sales WHERE id = ?");
  s.bind(1, *saleId);
  if (!s.step()) rules::refuseMissingSale();
}

// One prepared statement serves all lines. Rows go in following the order of in.lines, and an
// empty list inserts nothing.
void SqliteStore::insertLines(InvoiceKind kind, std::int64_t owner, const InvoiceIn& in) {
  const Tables& t = tables(kind);
  Stmt s(db_.handle(), sql("INSERT INTO ", t.lines, " (", t.owner,
                           ", product_name, quantity, unit_price, line_total, description)"
                           " VALUES (?, ?, ?, ?, ?, ?)"));
  for (const LineIn& l : in.lines) {
    s.bind(1, owner).bind(2, l.product_name).bind(3, l.quantity).bind(4, l.unit_price);
    s.bind(5, l.line_total).bind(6, l.description);
    s.run();
    // SQLite needs a reset before a statement that has run can be bound again; without it the
    // second line would fail.
    s.reset();
  }
}

std::string SqliteStore::readInvoice(InvoiceKind kind, std::int64_t id) {
  const Tables& t = tables(kind);
  Stmt s(db_.handle(), sql("SELECT", kInvoiceCols, "FROM ", t.records, " WHERE id = ?"));
  s.bind(1, id);
  if (!s.step()) throw NotFound();
  // The owner column is selected last in each row, here and in writeInvoices, so both produce the
  // same row layout.
  Stmt ls(db_.handle(), sql("SELECT", kLineCols, t.owner, " FROM ", t.lines,
                            sql(" WHERE ", t.owner, " = ? ORDER BY id")));
  ls.bind(1, id);
  return invoiceText(kind, s, ls);
}

// Inserts the record, then its lines, then reads the whole invoice back, so the reply shows what
// was stored rather than what was sent.
std::string SqliteStore::createInvoice(InvoiceKind kind, const InvoiceIn& in, const RequestKey* key) {
  std::lock_guard lock(mu_);
  Transaction tx(db_);
  // A repeated request gets the saved text and inserts nothing, even if the invoice has been
  // edited or removed since. This has to come before the first insert.
  if (std::optional<std::string> prior = priorReply(key)) return *prior;
  // Taken once, so created_at and updated_at are equal on a new record.
  std::string now = nowText();
  Stmt s(db_.handle(), sql("INSERT INTO ", tables(kind).records,
                           " (invoice_no, order_no, date, description, total_amount, total_qty,"
                           " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
  s.bind(1, in.invoice_no).bind(2, in.order_no).bind(3, in.date).bind(4, in.description);
  s.bind(5, in.total_amount).bind(6, in.total_qty).bind(7, now).bind(8, now);
  s.run();
  // Read before insertLines runs, because each line inserted changes the last insert id.
  std::int64_t id = db_.lastInsertId();
  insertLines(kind, id, in);
  std::string rec = readInvoice(kind, id);
  keepReply(key, rec);
  tx.commit();
  return rec;
}

// Replaces the record's fields and all its lines. The old lines are deleted and new ones inserted,
// so line ids don't survive an update.
std::string SqliteStore::updateInvoice(InvoiceKind kind, std::int64_t id, const InvoiceIn& given,
                                       ExpectedVersion expected) {
  std::lock_guard lock(mu_);
  Transaction tx(db_);
  const Tables& t = tables(kind);
  // Stays empty when the row doesn't exist, which lets checkVersion tell a missing invoice from
  // one with another version.
  std::optional<std::int64_t> version;
  std::string orderNo;
  {
    Stmt s(db_.handle(), sql("SELECT version, order_no FROM ", t.records, " WHERE id = ?"));
    s.bind(1, id);
    if (s.step()) {
      version = s.integer(0);
      orderNo = s.text(1);
    }
  }
  rules::checkVersion(version, expected, [&] { return readInvoice(kind, id); });
  std::vector<rules::StoredLine> stored;
  {
    Stmt ls(db_.handle(), sql("SELECT product_name, description FROM ", t.lines, " WHERE ", t.owner, " = ? ORDER BY id"));
    ls.bind(1, id);
    while (ls.step()) stored.push_back({ls.text(0), ls.text(1)});
  }
  // keepUnnamed needs something it can change, and given is const. It also needs the stored order
  // number and line texts, so those are read above, before the DELETE further down removes them.
  InvoiceIn in = given;
  rules::keepUnnamed(in, orderNo, stored);

  Stmt s(db_.handle(), sql("UPDATE ", t.records,
                           " SET invoice_no = ?, order_no = ?, date = ?, description = ?,"
                           " total_amount = ?, total_qty = ?, updated_at = ?, version = version + 1 WHERE id = ?"));
  s.bind(1, in.invoice_no).bind(2, in.order_no).bind(3, in.date).bind(4, in.description);
  s.bind(5, in.total_amount).bind(6, in.total_qty).bind(7, nowText()).bind(8, id);
  s.run();
  Stmt del(db_.handle(), sql("DELETE FROM ", t.lines, " WHERE ", t.owner, " = ?"));
  del.bind(1, id).run();
  insertLines(kind, id, in);
  std::string rec = readInvoice(kind, id);
  tx.commit();
  return rec;
}

std::string SqliteStore::getInvoice(InvoiceKind kind, std::int64_t id) {
  std::lock_guard lock(mu_);
  return readInvoice(kind, id);
}

// Both queries run from the highest invoice id down, so the lines of one invoice sit together and
// follow the sequence of the records. Change the two ORDER BY clauses together. Within an invoice
// the lines come last first, unlike in readInvoice.
void SqliteStore::writeInvoices(std::string& out, InvoiceKind kind) {
  const Tables& t = tables(kind);
  Stmt s(db_.handle(), sql("SELECT", kInvoiceCols, "FROM ", t.records, " ORDER BY id DESC"));
  Stmt ls(db_.handle(), sql("SELECT", kLineCols, t.owner, " FROM ", t.lines,
                            sql(" ORDER BY ", t.owner, " DESC, id DESC")));
  writeInvoiceList(out, kind, s, ls);
}

// Uses the same pairing as writeInvoices: receipts by id and checks by receipt_id, both
// descending.
void SqliteStore::writeReceipts(std::string& out) {
  Stmt s(db_.handle(), sql("SELECT", kReceiptCols, "FROM receipts ORDER BY id DESC"));
  Stmt cs(db_.handle(), sql("SELECT", kCheckCols, "FROM receipt_checks ORDER BY receipt_id DESC, id DESC"));
  writeReceiptList(out, s, cs);
}

std::string SqliteStore::listInvoices(InvoiceKind kind) {
  std::lock_guard lock(mu_);
  ReadSnapshot snapshot(db_);  // the records and their lines as of one moment
  std::string out;
  writeInvoices(out, kind);
  return out;
}

std::string SqliteStore::listReceipts() {
  std::lock_guard lock(mu_);
  ReadSnapshot snapshot(db_);
  std::string out;
  writeReceipts(out);
  return out;
}

std::string SqliteStore::report() {
  std::lock_guard lock(mu_);
  // One snapshot for all three lists: a receipt never names a sales invoice the report lacks.
  ReadSnapshot snapshot(db_);
  // The callbacks use the write helpers, not listInvoices or listReceipts, since the lock and the
  // snapshot are already held here.
  return reportText([this](std::string& o, InvoiceKind k) { writeInvoices(o, k); },
                    [this](std::string& o) { writeReceipts(o); });
}

void SqliteStore::removeInvoice(InvoiceKind kind, std::int64_t id, ExpectedVersion expected) {
  std::lock_guard lock(mu_);
  Transaction tx(db_);
  const Tables& t = tables(kind);
  rules::checkVersion(versionOf(t.records, id), expected, [&] { return readInvoice(kind, id); });
  // Receipts refer to sales only, so other kinds skip this count. With two receipts on the sale,
  // the refusal is given the number 2.
  if (kind == InvoiceKind::Sale) {
    Stmt n(db_.handle(), "SELECT count(*) FROM receipts WHERE sale_id = ?");
    n.bind(1, id).step();
    if (n.integer(0) > 0) rules::refuseSaleWithReceipts(n.integer(0));
  }
  Stmt del(db_.handle(), sql("DELETE FROM ", t.lines, " WHERE ", t.owner, " = ?"));
  del.bind(1, id).run();
  Stmt s(db_.handle(), sql("DELETE FROM ", t.records, " WHERE id = ?"));
  s.bind(1, id).run();
  // changes() reports only the latest statement, so the record has to be deleted last. If the
  // lines went last, three deleted lines would hide the fact that no record matched.
  if (db_.changes() == 0) throw NotFound();
  tx.commit();
}

void SqliteStore::insertChecks(std::int64_t owner, const ReceiptIn& in) {
  Stmt s(db_.handle(),
         "INSERT INTO receipt_checks (receipt_id, check_no, amount, check_date) VALUES (?, ?, ?, ?)");
  for (const CheckIn& c : in.checks) {
    s.bind(1, owner).bind(2, c.check_no).bind(3, c.amount).bind(4, c.check_date);
    s.run();
    s.reset();
  }
}

std::string SqliteStore::readReceipt(std::int64_t id) {
  Stmt s(db_.handle(), sql("SELECT", kReceiptCols, "FROM receipts WHERE id = ?"));
  s.bind(1, id);
  if (!s.step()) throw NotFound();
  Stmt cs(db_.handle(), sql("SELECT", kCheckCols, "FROM receipt_checks WHERE receipt_id = ? ORDER BY id"));
  cs.bind(1, id);
  return receiptText(s, cs);
}

std::string SqliteStore::createReceipt(const ReceiptIn& in, const RequestKey* key) {
  std::lock_guard lock(mu_);
  Transaction tx(db_);
  // Comes before requireSale, so a repeated request still gets its reply when the sale has gone
  // since.
  if (std::optional<std::string> prior = priorReply(key)) return *prior;
  requireSale(in.sale_id);
  std::string now = nowText();
  // The shares are worked out from the total and not taken from the input; updateReceipt does the
  // same, which keeps them in step with a changed total.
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
  keepReply(key, rec);
  tx.commit();
  return rec;
}

std::string SqliteStore::updateReceipt(std::int64_t id, const ReceiptIn& given, ExpectedVersion expected) {
  std::lock_guard lock(mu_);
  Transaction tx(db_);
  std::optional<std::int64_t> version, saleId;
  {
    Stmt s(db_.handle(), "SELECT version, sale_id FROM receipts WHERE id = ?");
    s.bind(1, id);
    if (s.step()) {
      version = s.integer(0);
      // NULL must stay an empty optional: read as an integer it would look like a real sale id.
      if (!s.isNull(1)) saleId = s.integer(1);
    }
  }
  rules::checkVersion(version, expected, [&] { return readReceipt(id); });
  ReceiptIn in = given;
  rules::keepUnnamed(in, saleId);
  // Runs after keepUnnamed so that it checks the id that will be written, including one carried
  // over from the stored receipt.
  requireSale(in.sale_id);
  Shares sh = calculateShares(in.total_amount);
  Stmt s(db_.handle(),
         "UPDATE receipts SET sale_id = ?, invoice_no = ?, date = ?, description = ?,"
         " total_amount = ?, cash_amount = ?, non_cash_amount = ?, is_non_cash = ?,"
         " share_zelmavi = ?, share_darmik = ?, updated_at = ?, version = version + 1 WHERE id = ?");
  s.bind(1, in.sale_id).bind(2, in.invoice_no).bind(3, in.date).bind(4, in.description);
  s.bind(5, in.total_amount).bind(6, in.cash_amount).bind(7, in.non_cash_amount);
  s.bind(8, std::int64_t{in.is_non_cash}).bind(9, sh.zelmavi).bind(10, sh.darmik);
  s.bind(11, nowText()).bind(12, id);
  s.run();
  Stmt del(db_.handle(), "DELETE FROM receipt_checks WHERE receipt_id = ?");
  del.bind(1, id).run();
  insertChecks(id, in);
  std::string rec = readReceipt(id);
  tx.commit();
  return rec;
}

std::string SqliteStore::getReceipt(std::int64_t id) {
  std::lock_guard lock(mu_);
  return readReceipt(id);
}

// Follows removeInvoice: version check, dependent rows, then the receipt itself, so that changes()
// speaks of the receipt.
void SqliteStore::removeReceipt(std::int64_t id, ExpectedVersion expected) {
  std::lock_guard lock(mu_);
  Transaction tx(db_);
  rules::checkVersion(versionOf("receipts", id), expected, [&] { return readReceipt(id); });
  Stmt del(db_.handle(), "DELETE FROM receipt_checks WHERE receipt_id = ?");
  del.bind(1, id).run();
  Stmt s(db_.handle(), "DELETE FROM receipts WHERE id = ?");
  s.bind(1, id).run();
  if (db_.changes() == 0) throw NotFound();
  tx.commit();
}

std::vector<std::string> SqliteStore::checkLedger() {
  std::lock_guard lock(mu_);
  ReadSnapshot snapshot(db_);
  // The audit runs its own queries through this callback, all inside the one snapshot. Each call
  // returns a new Stmt that the audit owns.
  return rules::auditLedger([this](const char* query) { return Stmt(db_.handle(), query); });
}

// Adds a user or replaces the secret of an existing one. On a conflict the row keeps its id and
// created_at, so rows that refer to the user stay valid.
void SqliteStore::putUser(const std::string& name, const std::string& salt, const std::string& hash,
                    int iterations) {
  std::lock_guard lock(mu_);
  Transaction tx(db_);
  Stmt s(db_.handle(),
         "INSERT INTO users (username, salt, hash, iterations, created_at) VALUES (?, ?, ?, ?, ?)"
         " ON CONFLICT(username) DO UPDATE SET salt = excluded.salt, hash = excluded.hash,"
         " iterations = excluded.iterations");
  // Bound as blobs with explicit sizes, so zero bytes inside the salt or hash are kept.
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

std::optional<UserSecret> SqliteStore::findUser(const std::string& name) {
  std::lock_guard lock(mu_);
  Stmt s(db_.handle(), "SELECT id, salt, hash, iterations FROM users WHERE username = ?");
  s.bind(1, name);
  if (!s.step()) return std::nullopt;
  return UserSecret{s.integer(0), s.blob(1), s.blob(2), static_cast<int>(s.integer(3))};
}

void SqliteStore::addSession(std::int64_t userId, const std::string& tokenHash, std::int64_t now) {
  std::lock_guard lock(mu_);
  Stmt s(db_.handle(),
         "INSERT INTO sessions (token_hash, user_id, created_at, last_seen_at) VALUES (?, ?, ?, ?)");
  s.bindBlob(1, tokenHash.data(), static_cast<int>(tokenHash.size())).bind(2, userId);
  // Both times start at now, so the idle and lifetime limits count from the same moment.
  s.bind(3, now).bind(4, now);
  s.run();
}

std::optional<std::int64_t> SqliteStore::liveSession(const std::string& tokenHash, std::int64_t now,
                                               const SessionLimits& limits) {
  // Limits writes to one a minute per session. With last_seen_at 1000, a request at 1059 writes
  // nothing and one at 1060 does. The stored time can thus lag by up to 59 seconds, and
  // limits.idle must exceed 60 for activity to extend a session.
  constexpr std::int64_t kTouchEvery = 60;
  std::lock_guard lock(mu_);
  Stmt s(db_.handle(), "SELECT user_id, created_at, last_seen_at FROM sessions WHERE token_hash = ?");
  s.bindBlob(1, tokenHash.data(), static_cast<int>(tokenHash.size()));
  if (!s.step()) return std::nullopt;
  const std::int64_t user = s.integer(0), created = s.integer(1), seen = s.integer(2);
  // Reaching a limit exactly already ends the session: with idle 600 and last seen at 1000, it is
  // live at 1599 and deleted at 1600.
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

void SqliteStore::endSession(const std::string& tokenHash) {
  std::lock_guard lock(mu_);
  Stmt s(db_.handle(), "DELETE FROM sessions WHERE token_hash = ?");
  s.bindBlob(1, tokenHash.data(), static_cast<int>(tokenHash.size())).run();
}

// Builds a separate counter on each call. It is given only the two limits and no database handle,
// so no lock is needed.
std::unique_ptr<LoginCounter> SqliteStore::loginCounter(int maxFailures, std::int64_t windowSeconds) {
  return std::make_unique<LoginThrottle>(maxFailures, windowSeconds);
}

// Uses the same bounds as liveSession, turned round: now - seen >= idle becomes last_seen_at <=
// now - idle. Keep the two alike.
void SqliteStore::removeExpiredSessions(std::int64_t now, const SessionLimits& limits) {
  std::lock_guard lock(mu_);
  Stmt s(db_.handle(), "DELETE FROM sessions WHERE last_seen_at <= ? OR created_at <= ?");
  s.bind(1, now - limits.idle).bind(2, now - limits.lifetime).run();
}

// True if this user has logged in from the address at or after since. An unknown name joins to no
// row and gives false.
bool SqliteStore::trustedDesk(const std::string& user, const std::string& address, std::int64_t since) {
  std::lock_guard lock(mu_);
  Stmt s(db_.handle(),
         "SELECT 1 FROM trusted_desks d JOIN users u ON u.id = d.user_id"
         " WHERE u.username = ? AND d.address = ? AND d.last_login >= ?");
  s.bind(1, user).bind(2, address).bind(3, since);
  return s.step();
}

void SqliteStore::rememberDesk(std::int64_t userId, const std::string& address, std::int64_t now,
                               std::int64_t forgetBefore) {
  std::lock_guard lock(mu_);
  Transaction tx(db_);
  // max keeps the later login: if 500 is stored and now is 450, it stays 500.
  Stmt s(db_.handle(),
         "INSERT INTO trusted_desks (user_id, address, last_login) VALUES (?, ?, ?)"
         " ON CONFLICT (user_id, address) DO UPDATE SET last_login = max(last_login, excluded.last_login)");
  s.bind(1, userId).bind(2, address).bind(3, now).run();
  // Forgets only this user's old rows. A login exactly at forgetBefore is kept, which fits the
  // inclusive test in trustedDesk.
  Stmt old(db_.handle(), "DELETE FROM trusted_desks WHERE user_id = ? AND last_login < ?");
  old.bind(1, userId).bind(2, forgetBefore).run();
  tx.commit();
}

// Returns 0 when there is no lock in force. A lock that ends exactly at now no longer counts.
std::int64_t SqliteStore::lockedUntil(const std::string& user, std::int64_t now) {
  std::lock_guard lock(mu_);
  Stmt s(db_.handle(), "SELECT locked_until FROM login_locks WHERE username = ? AND locked_until > ?");
  s.bind(1, user).bind(2, now);
  return s.step() ? s.integer(0) : 0;
}

void SqliteStore::lockName(const std::string& user, std::int64_t now, std::int64_t until) {
  std::lock_guard lock(mu_);
  Transaction tx(db_);
  // Clears ended locks of all names first, with the opposite of the test in lockedUntil, so no
  // lock still in force is dropped.
  Stmt ended(db_.handle(), "DELETE FROM login_locks WHERE locked_until <= ?");
  ended.bind(1, now).run();
  // A new lock can lengthen an existing one but not shorten it: 900 stored and 800 given leaves
  // 900.
  Stmt s(db_.handle(),
         "INSERT INTO login_locks (username, locked_until) VALUES (?, ?)"
         " ON CONFLICT (username) DO UPDATE SET locked_until = max(locked_until, excluded.locked_until)");
  s.bind(1, user).bind(2, until).run();
  tx.commit();
}

// True means a row was deleted, which includes a lock that had already ended but wasn't yet
// cleared by lockName.
bool SqliteStore::unlockName(const std::string& user) {
  std::lock_guard lock(mu_);
  Stmt s(db_.handle(), "DELETE FROM login_locks WHERE username = ?");
  s.bind(1, user).run();
  return db_.changes() > 0;
}

std::optional<std::string> SqliteStore::userName(std::int64_t id) {
  std::lock_guard lock(mu_);
  Stmt s(db_.handle(), "SELECT username FROM users WHERE id = ?");
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

}  // namespace tarnel::server
