#include "store/db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace tarnel::server {

namespace {

[[noreturn]] void fail(sqlite3* db, const char* what) {
  std::string m = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
  if (db && (sqlite3_extended_errcode(db) & 0xFF) == SQLITE_FULL) throw StorageFull(m);
  throw DbError(m);
}

// Each entry moves the schema from version i to i + 1. Never edit a shipped entry; append.
constexpr std::array<const char*, 18> kMigrations = {
    R"sql(
CREATE TABLE invoices (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  invoice_no TEXT NOT NULL,
  order_no TEXT NOT NULL,
  date TEXT NOT NULL,
  description TEXT NOT NULL,
  total_amount INTEGER NOT NULL,
  total_qty REAL NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE invoice_lines (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  invoice_id INTEGER NOT NULL REFERENCES invoices(id) ON DELETE CASCADE,
  product_name TEXT NOT NULL,
  quantity REAL NOT NULL,
  unit_price INTEGER NOT NULL,
  line_total INTEGER NOT NULL,
  description TEXT NOT NULL
);
CREATE INDEX invoice_lines_owner ON invoice_lines(invoice_id);

CREATE TABLE sales (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  invoice_no TEXT NOT NULL,
  order_no TEXT NOT NULL,
  date TEXT NOT NULL,
  description TEXT NOT NULL,
  total_amount INTEGER NOT NULL,
  total_qty REAL NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE sale_lines (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sale_id INTEGER NOT NULL REFERENCES sales(id) ON DELETE CASCADE,
  product_name TEXT NOT NULL,
  quantity REAL NOT NULL,
  unit_price INTEGER NOT NULL,
  line_total INTEGER NOT NULL,
  description TEXT NOT NULL
);
CREATE INDEX sale_lines_owner ON sale_lines(sale_id);

CREATE TABLE purchases (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  invoice_no TEXT NOT NULL,
  order_no TEXT NOT NULL,
  date TEXT NOT NULL,
  description TEXT NOT NULL,
  total_amount INTEGER NOT NULL,
  total_qty REAL NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE purchase_lines (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  purchase_id INTEGER NOT NULL REFERENCES purchases(id) ON DELETE CASCADE,
  product_name TEXT NOT NULL,
  quantity REAL NOT NULL,
  unit_price INTEGER NOT NULL,
  line_total INTEGER NOT NULL,
  description TEXT NOT NULL
);
CREATE INDEX purchase_lines_owner ON purchase_lines(purchase_id);

CREATE TABLE receipts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sale_id INTEGER,
  invoice_no TEXT NOT NULL,
  date TEXT NOT NULL,
  description TEXT NOT NULL,
  total_amount INTEGER NOT NULL,
  cash_amount INTEGER NOT NULL,
  non_cash_amount INTEGER NOT NULL,
  is_non_cash INTEGER NOT NULL,
  share_zelmavi INTEGER NOT NULL,
  share_darmik INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE receipt_checks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  receipt_id INTEGER NOT NULL REFERENCES receipts(id) ON DELETE CASCADE,
  check_no TEXT NOT NULL,
  amount INTEGER NOT NULL,
  check_date TEXT NOT NULL
);
CREATE INDEX receipt_checks_owner ON receipt_checks(receipt_id);

CREATE TABLE users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL UNIQUE,
  salt BLOB NOT NULL,
  hash BLOB NOT NULL,
  iterations INTEGER NOT NULL,
  created_at TEXT NOT NULL
);
-- Only a digest of each token is kept, so a copy of the database grants no session.
CREATE TABLE sessions (
  token_hash BLOB PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL
);
)sql",
    // Sessions gain an idle and an absolute end, kept as seconds since 1970. No token was
    // ever checked before this version, so the old rows are dropped rather than converted.
    R"sql(
DROP TABLE sessions;
CREATE TABLE sessions (
  token_hash BLOB PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL
);
CREATE INDEX sessions_user ON sessions(user_id);
)sql",
    // Records carry a version, one more on every change, so a save from a stale copy is
    // refused; a create's identifier keeps the reply it got, so a retry is not booked twice.
    R"sql(
ALTER TABLE invoices ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
ALTER TABLE sales ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
ALTER TABLE purchases ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
ALTER TABLE receipts ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
CREATE INDEX receipts_sale ON receipts(sale_id);
CREATE TABLE request_ids (
  user_id INTEGER NOT NULL,
  request_id TEXT NOT NULL,
  reply TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, request_id)
);
CREATE INDEX request_ids_created ON request_ids(created_at);
)sql",
    // Sign-in safeguards: the addresses each user signed in from (trusted desks) and the names
    // locked against every other address. Times are seconds since 1970.
    R"sql(
CREATE TABLE trusted_desks (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  address TEXT NOT NULL,
  last_login INTEGER NOT NULL,
  PRIMARY KEY (user_id, address)
);
CREATE TABLE login_locks (
  username TEXT PRIMARY KEY,
  locked_until INTEGER NOT NULL
);
)sql",
    // Who did what: records name who made and last changed them (sign-in names; empty for
    // records from before), and every change leaves one history entry with the record's text
    // before and after. Entries are never changed or removed; one version of a record has one
    // entry.
    R"sql(
ALTER TABLE invoices ADD COLUMN created_by TEXT NOT NULL DEFAULT '';
ALTER TABLE invoices ADD COLUMN updated_by TEXT NOT NULL DEFAULT '';
ALTER TABLE sales ADD COLUMN created_by TEXT NOT NULL DEFAULT '';
ALTER TABLE sales ADD COLUMN updated_by TEXT NOT NULL DEFAULT '';
ALTER TABLE purchases ADD COLUMN created_by TEXT NOT NULL DEFAULT '';
ALTER TABLE purchases ADD COLUMN updated_by TEXT NOT NULL DEFAULT '';
ALTER TABLE receipts ADD COLUMN created_by TEXT NOT NULL DEFAULT '';
ALTER TABLE receipts ADD COLUMN updated_by TEXT NOT NULL DEFAULT '';
CREATE TABLE history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entity TEXT NOT NULL,
  record_id INTEGER NOT NULL,
  version INTEGER NOT NULL,
  action TEXT NOT NULL,
  user_name TEXT NOT NULL,
  at TEXT NOT NULL,
  before_record TEXT,
  after_record TEXT,
  UNIQUE (entity, record_id, version)
);
CREATE INDEX history_deletes ON history(entity, id) WHERE action = 'delete';
CREATE TRIGGER history_never_changed BEFORE UPDATE ON history
  BEGIN SELECT RAISE(ABORT, 'history entries are never changed'); END;
CREATE TRIGGER history_never_removed BEFORE DELETE ON history
  BEGIN SELECT RAISE(ABORT, 'history entries are never removed'); END;
)sql",
    // Cheques have a life of their own: a bank, a status (what became of the cheque) with its
    // date, a note, to whom it was passed on, and a version of their own. A cheque's change
    // leaves a history entry of its receipt at the receipt's unchanged version, so one version
    // may now have several entries; the table is built again without that constraint (SQLite
    // cannot drop it; dropping a table fires none of its triggers) and its entries copied over.
    R"sql(
ALTER TABLE receipt_checks ADD COLUMN bank TEXT NOT NULL DEFAULT '';
ALTER TABLE receipt_checks ADD COLUMN status TEXT NOT NULL DEFAULT 'in_hand';
ALTER TABLE receipt_checks ADD COLUMN status_date TEXT NOT NULL DEFAULT '';
ALTER TABLE receipt_checks ADD COLUMN note TEXT NOT NULL DEFAULT '';
ALTER TABLE receipt_checks ADD COLUMN endorsed_to TEXT NOT NULL DEFAULT '';
ALTER TABLE receipt_checks ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
CREATE TABLE history_kept (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entity TEXT NOT NULL,
  record_id INTEGER NOT NULL,
  version INTEGER NOT NULL,
  action TEXT NOT NULL,
  user_name TEXT NOT NULL,
  at TEXT NOT NULL,
  before_record TEXT,
  after_record TEXT
);
INSERT INTO history_kept (id, entity, record_id, version, action, user_name, at, before_record, after_record)
  SELECT id, entity, record_id, version, action, user_name, at, before_record, after_record FROM history ORDER BY id;
DROP TABLE history;
ALTER TABLE history_kept RENAME TO history;
CREATE UNIQUE INDEX history_one_per_version ON history(entity, record_id, version) WHERE action <> 'update_cheque';
CREATE INDEX history_record ON history(entity, record_id, version);
CREATE INDEX history_deletes ON history(entity, id) WHERE action = 'delete';
CREATE TRIGGER history_never_changed BEFORE UPDATE ON history
  BEGIN SELECT RAISE(ABORT, 'history entries are never changed'); END;
CREATE TRIGGER history_never_removed BEFORE DELETE ON history
  BEGIN SELECT RAISE(ABORT, 'history entries are never removed'); END;
)sql",
    // A closed period: every record dated on or before closed_through is kept as it is. One row
    // (id 1), made at the first write that asks, with the step waiting for another user's
    // confirmation; every step is a history entry of entity 'period' at the row's new version.
    R"sql(
CREATE TABLE periods (
  id INTEGER PRIMARY KEY,
  closed_through TEXT,
  pending_kind TEXT,
  pending_through TEXT,
  pending_by TEXT,
  pending_at TEXT,
  version INTEGER NOT NULL
);
)sql",
    // Customers and suppliers, which purchase and sales invoices may name (null for those of
    // before, and whenever an invoice names none).
    R"sql(
CREATE TABLE parties (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  phone TEXT NOT NULL,
  address TEXT NOT NULL,
  postal_code TEXT NOT NULL,
  national_id TEXT NOT NULL,
  economic_code TEXT NOT NULL,
  note TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_by TEXT NOT NULL,
  updated_by TEXT NOT NULL
);
ALTER TABLE invoices ADD COLUMN party_id INTEGER;
ALTER TABLE sales ADD COLUMN party_id INTEGER;
ALTER TABLE purchases ADD COLUMN party_id INTEGER;
CREATE INDEX invoices_party ON invoices(party_id);
CREATE INDEX sales_party ON sales(party_id);
CREATE INDEX purchases_party ON purchases(party_id);
)sql",
    // Stock: products, each named once among the live ones, and the purchase and sales lines
    // that name one (lines saved before products name none).
    R"sql(
CREATE TABLE products (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  code TEXT NOT NULL,
  unit TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_by TEXT NOT NULL DEFAULT '',
  updated_by TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX products_name ON products(name);
ALTER TABLE invoice_lines ADD COLUMN product_id INTEGER;
ALTER TABLE sale_lines ADD COLUMN product_id INTEGER;
ALTER TABLE purchase_lines ADD COLUMN product_id INTEGER;
CREATE INDEX invoice_lines_product ON invoice_lines(product_id) WHERE product_id IS NOT NULL;
CREATE INDEX sale_lines_product ON sale_lines(product_id) WHERE product_id IS NOT NULL;
CREATE INDEX purchase_lines_product ON purchase_lines(product_id) WHERE product_id IS NOT NULL;
)sql",
    // VAT: each line's discount, rate and VAT, each invoice's sums of them and how it is settled
    // (ledger/vat.h); what an invoice of before owes is its total. The firm's particulars: one
    // row (id 1), made at its first change.
    R"sql(
ALTER TABLE invoices ADD COLUMN discount_total INTEGER NOT NULL DEFAULT 0;
ALTER TABLE invoices ADD COLUMN vat_total INTEGER NOT NULL DEFAULT 0;
ALTER TABLE invoices ADD COLUMN payable INTEGER NOT NULL DEFAULT 0;
ALTER TABLE invoices ADD COLUMN settlement TEXT NOT NULL DEFAULT '';
UPDATE invoices SET payable = total_amount;
ALTER TABLE sales ADD COLUMN discount_total INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales ADD COLUMN vat_total INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales ADD COLUMN payable INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales ADD COLUMN settlement TEXT NOT NULL DEFAULT '';
UPDATE sales SET payable = total_amount;
ALTER TABLE purchases ADD COLUMN discount_total INTEGER NOT NULL DEFAULT 0;
ALTER TABLE purchases ADD COLUMN vat_total INTEGER NOT NULL DEFAULT 0;
ALTER TABLE purchases ADD COLUMN payable INTEGER NOT NULL DEFAULT 0;
ALTER TABLE purchases ADD COLUMN settlement TEXT NOT NULL DEFAULT '';
UPDATE purchases SET payable = total_amount;
ALTER TABLE invoice_lines ADD COLUMN discount INTEGER NOT NULL DEFAULT 0;
ALTER TABLE invoice_lines ADD COLUMN vat_rate INTEGER NOT NULL DEFAULT 0;
ALTER TABLE invoice_lines ADD COLUMN vat_amount INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sale_lines ADD COLUMN discount INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sale_lines ADD COLUMN vat_rate INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sale_lines ADD COLUMN vat_amount INTEGER NOT NULL DEFAULT 0;
ALTER TABLE purchase_lines ADD COLUMN discount INTEGER NOT NULL DEFAULT 0;
ALTER TABLE purchase_lines ADD COLUMN vat_rate INTEGER NOT NULL DEFAULT 0;
ALTER TABLE purchase_lines ADD COLUMN vat_amount INTEGER NOT NULL DEFAULT 0;
CREATE TABLE firm (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  economic_code TEXT NOT NULL,
  national_id TEXT NOT NULL,
  registration_no TEXT NOT NULL,
  address TEXT NOT NULL,
  postal_code TEXT NOT NULL,
  phone TEXT NOT NULL,
  vat_rate INTEGER NOT NULL,
  version INTEGER NOT NULL,
  updated_at TEXT NOT NULL,
  updated_by TEXT NOT NULL
);
)sql",
    // A create's identifier answers only the save it was made for: its action, its payload's
    // digest, and the record it made (a retry after that record's delete is told so). Each
    // kind's totals indexed, so a write bounds the kind's sum without reading it whole.
    R"sql(
ALTER TABLE request_ids ADD COLUMN action TEXT NOT NULL DEFAULT '';
ALTER TABLE request_ids ADD COLUMN digest TEXT NOT NULL DEFAULT '';
ALTER TABLE request_ids ADD COLUMN record_id INTEGER;
-- The largest total of each kind at hand, which bounds its sum without reading every record.
CREATE INDEX invoices_total ON invoices(total_amount);
CREATE INDEX sales_total ON sales(total_amount);
CREATE INDEX purchases_total ON purchases(total_amount);
CREATE INDEX receipts_total ON receipts(total_amount);
)sql",
    // Windows of a list: each row's filter text (its fields folded as the page's filter folds
    // them, one U+0001 apart) kept by triggers, searched by trigram; each sortable column with id.
    R"sql(
CREATE VIRTUAL TABLE invoices_search USING fts5(key, tokenize = 'trigram');
INSERT INTO invoices_search (rowid, key) SELECT id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(invoice_no, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(order_no, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) FROM invoices;
CREATE TRIGGER invoices_search_insert AFTER INSERT ON invoices BEGIN
  INSERT INTO invoices_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.invoice_no, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.order_no, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')));
END;
CREATE TRIGGER invoices_search_update AFTER UPDATE ON invoices BEGIN
  DELETE FROM invoices_search WHERE rowid = old.id;
  INSERT INTO invoices_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.invoice_no, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.order_no, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')));
END;
CREATE TRIGGER invoices_search_delete AFTER DELETE ON invoices BEGIN
  DELETE FROM invoices_search WHERE rowid = old.id;
END;
CREATE INDEX invoices_by_invoice_no ON invoices(invoice_no, id);
CREATE INDEX invoices_by_date ON invoices(date, id);
CREATE INDEX invoices_by_order_no ON invoices(order_no, id);
CREATE INDEX invoices_by_total_amount ON invoices(total_amount, id);
CREATE VIRTUAL TABLE receipts_search USING fts5(key, tokenize = 'trigram');
INSERT INTO receipts_search (rowid, key) SELECT id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || CASE WHEN total_amount = 0 THEN '' ELSE CAST(total_amount AS TEXT) END FROM receipts;
CREATE TRIGGER receipts_search_insert AFTER INSERT ON receipts BEGIN
  INSERT INTO receipts_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || CASE WHEN new.total_amount = 0 THEN '' ELSE CAST(new.total_amount AS TEXT) END);
END;
CREATE TRIGGER receipts_search_update AFTER UPDATE ON receipts BEGIN
  DELETE FROM receipts_search WHERE rowid = old.id;
  INSERT INTO receipts_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || CASE WHEN new.total_amount = 0 THEN '' ELSE CAST(new.total_amount AS TEXT) END);
END;
CREATE TRIGGER receipts_search_delete AFTER DELETE ON receipts BEGIN
  DELETE FROM receipts_search WHERE rowid = old.id;
END;
CREATE INDEX receipts_by_date ON receipts(date, id);
CREATE INDEX receipts_by_total_amount ON receipts(total_amount, id);
CREATE INDEX receipts_by_cash_amount ON receipts(cash_amount, id);
CREATE INDEX receipts_by_non_cash_amount ON receipts(non_cash_amount, id);
CREATE INDEX receipts_by_share_zelmavi ON receipts(share_zelmavi, id);
CREATE INDEX receipts_by_share_darmik ON receipts(share_darmik, id);
)sql",
    // The sales invoices' window (asked of get_report): date and description, as the page filters them.
    R"sql(
CREATE VIRTUAL TABLE sales_search USING fts5(key, tokenize = 'trigram');
INSERT INTO sales_search (rowid, key) SELECT id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(description, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) FROM sales;
CREATE TRIGGER sales_search_insert AFTER INSERT ON sales BEGIN
  INSERT INTO sales_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.description, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')));
END;
CREATE TRIGGER sales_search_update AFTER UPDATE ON sales BEGIN
  DELETE FROM sales_search WHERE rowid = old.id;
  INSERT INTO sales_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.description, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')));
END;
CREATE TRIGGER sales_search_delete AFTER DELETE ON sales BEGIN
  DELETE FROM sales_search WHERE rowid = old.id;
END;
CREATE INDEX sales_by_date ON sales(date, id);
CREATE INDEX sales_by_total_amount ON sales(total_amount, id);
CREATE INDEX sales_by_description ON sales(description, id);
)sql",
    // The parties' window: name, phone and both ids, as the party chooser searches them.
    R"sql(
CREATE VIRTUAL TABLE parties_search USING fts5(key, tokenize = 'trigram');
INSERT INTO parties_search (rowid, key) SELECT id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(name, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(phone, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(national_id, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(economic_code, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) FROM parties;
CREATE TRIGGER parties_search_insert AFTER INSERT ON parties BEGIN
  INSERT INTO parties_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.name, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.phone, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.national_id, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.economic_code, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')));
END;
CREATE TRIGGER parties_search_update AFTER UPDATE ON parties BEGIN
  DELETE FROM parties_search WHERE rowid = old.id;
  INSERT INTO parties_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.name, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.phone, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.national_id, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.economic_code, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')));
END;
CREATE TRIGGER parties_search_delete AFTER DELETE ON parties BEGIN
  DELETE FROM parties_search WHERE rowid = old.id;
END;
CREATE INDEX parties_by_name ON parties(name, id);
CREATE INDEX parties_by_kind ON parties(kind, id);
CREATE INDEX parties_by_phone ON parties(phone, id);
)sql",
    // Money out: payments against purchase invoices, and the firm's own cheques they hold
    // (ledger/payments.h). A Sayad id stands on one live issued cheque at most.
    R"sql(
CREATE TABLE payments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  invoice_id INTEGER NOT NULL REFERENCES invoices(id),
  date TEXT NOT NULL,
  description TEXT NOT NULL,
  total_amount INTEGER NOT NULL,
  cash_amount INTEGER NOT NULL,
  non_cash_amount INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  version INTEGER NOT NULL,
  created_by TEXT NOT NULL,
  updated_by TEXT NOT NULL
);
CREATE INDEX payments_invoice ON payments(invoice_id);
CREATE INDEX payments_total ON payments(total_amount);
CREATE TABLE payment_checks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  payment_id INTEGER NOT NULL REFERENCES payments(id) ON DELETE CASCADE,
  check_no TEXT NOT NULL,
  amount INTEGER NOT NULL,
  check_date TEXT NOT NULL,
  bank TEXT NOT NULL,
  sayad_id TEXT NOT NULL,
  status TEXT NOT NULL,
  status_date TEXT NOT NULL,
  note TEXT NOT NULL,
  version INTEGER NOT NULL
);
CREATE INDEX payment_checks_owner ON payment_checks(payment_id);
CREATE UNIQUE INDEX payment_checks_sayad ON payment_checks(sayad_id) WHERE sayad_id <> '';
)sql",
    // The report's own filter (an invoice's number, or its description when it has none, and
    // the date; the party's name is matched in the parties), each kind's search kept by
    // triggers; what each sales invoice has received kept beside it, worked out again for
    // each sale whose receipts or cheques change, with its own search and sortable columns, and
    // each party's sums from its sales' kept balances and its purchase invoices.
    R"sql(
CREATE VIRTUAL TABLE invoices_report_search USING fts5(key, tokenize = 'trigram');
INSERT INTO invoices_report_search (rowid, key) SELECT id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(CASE WHEN invoice_no <> '' THEN invoice_no ELSE description END, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) FROM invoices;
CREATE TRIGGER invoices_report_search_insert AFTER INSERT ON invoices BEGIN
  INSERT INTO invoices_report_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(CASE WHEN new.invoice_no <> '' THEN new.invoice_no ELSE new.description END, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')));
END;
CREATE TRIGGER invoices_report_search_update AFTER UPDATE OF invoice_no, description, date ON invoices BEGIN
  DELETE FROM invoices_report_search WHERE rowid = old.id;
  INSERT INTO invoices_report_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(CASE WHEN new.invoice_no <> '' THEN new.invoice_no ELSE new.description END, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')));
END;
CREATE TRIGGER invoices_report_search_delete AFTER DELETE ON invoices BEGIN
  DELETE FROM invoices_report_search WHERE rowid = old.id;
END;
CREATE VIRTUAL TABLE receipts_report_search USING fts5(key, tokenize = 'trigram');
INSERT INTO receipts_report_search (rowid, key) SELECT id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(CASE WHEN invoice_no <> '' THEN invoice_no ELSE description END, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) FROM receipts;
CREATE TRIGGER receipts_report_search_insert AFTER INSERT ON receipts BEGIN
  INSERT INTO receipts_report_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(CASE WHEN new.invoice_no <> '' THEN new.invoice_no ELSE new.description END, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')));
END;
CREATE TRIGGER receipts_report_search_update AFTER UPDATE OF invoice_no, description, date ON receipts BEGIN
  DELETE FROM receipts_report_search WHERE rowid = old.id;
  INSERT INTO receipts_report_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(CASE WHEN new.invoice_no <> '' THEN new.invoice_no ELSE new.description END, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')));
END;
CREATE TRIGGER receipts_report_search_delete AFTER DELETE ON receipts BEGIN
  DELETE FROM receipts_report_search WHERE rowid = old.id;
END;
CREATE VIRTUAL TABLE sales_report_search USING fts5(key, tokenize = 'trigram');
INSERT INTO sales_report_search (rowid, key) SELECT id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(CASE WHEN invoice_no <> '' THEN invoice_no ELSE description END, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) FROM sales;
CREATE TRIGGER sales_report_search_insert AFTER INSERT ON sales BEGIN
  INSERT INTO sales_report_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(CASE WHEN new.invoice_no <> '' THEN new.invoice_no ELSE new.description END, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')));
END;
CREATE TRIGGER sales_report_search_update AFTER UPDATE OF invoice_no, description, date ON sales BEGIN
  DELETE FROM sales_report_search WHERE rowid = old.id;
  INSERT INTO sales_report_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(CASE WHEN new.invoice_no <> '' THEN new.invoice_no ELSE new.description END, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')));
END;
CREATE TRIGGER sales_report_search_delete AFTER DELETE ON sales BEGIN
  DELETE FROM sales_report_search WHERE rowid = old.id;
END;
CREATE TABLE sale_balances (sale_id INTEGER PRIMARY KEY, cash INTEGER NOT NULL, cleared INTEGER NOT NULL, pending INTEGER NOT NULL, bounced INTEGER NOT NULL, remainder INTEGER NOT NULL, party_id INTEGER, date TEXT NOT NULL);
INSERT INTO sale_balances (sale_id, party_id, date, cash, cleared, pending, bounced, remainder)
SELECT s.id, s.party_id, s.date, coalesce(r.cash, 0), coalesce(c.cleared, 0), coalesce(c.pending, 0), coalesce(c.bounced, 0),
       s.payable - coalesce(r.cash, 0) - coalesce(c.cleared, 0) - coalesce(c.pending, 0)
FROM sales s
LEFT JOIN (SELECT sale_id, CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) AS cash FROM receipts WHERE sale_id IS NOT NULL GROUP BY sale_id) r ON r.sale_id = s.id
LEFT JOIN (SELECT r.sale_id, CAST(min(max(total(CASE WHEN k.status IN ('cleared', 'endorsed') THEN k.amount ELSE 0 END), 0), 1152921504606846976.0) AS INTEGER) AS cleared,
                  CAST(min(max(total(CASE WHEN k.status IN ('bounced', 'returned') THEN k.amount ELSE 0 END), 0), 1152921504606846976.0) AS INTEGER) AS bounced,
                  CAST(min(max(total(CASE WHEN k.status IN ('cleared', 'endorsed') OR k.status IN ('bounced', 'returned') THEN 0 ELSE k.amount END), 0), 1152921504606846976.0) AS INTEGER) AS pending
           FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id IS NOT NULL GROUP BY r.sale_id) c ON c.sale_id = s.id;
CREATE TRIGGER sale_balances_sale_insert AFTER INSERT ON sales BEGIN
  INSERT INTO sale_balances (sale_id, party_id, date, cash, cleared, pending, bounced, remainder) VALUES (new.id, new.party_id, new.date, 0, 0, 0, 0, 0);
  UPDATE sale_balances SET party_id = (SELECT party_id FROM sales WHERE id = new.id), date = (SELECT date FROM sales WHERE id = new.id),
    cash = (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = new.id), cleared = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.id AND k.status IN ('cleared', 'endorsed')), pending = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.id AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')), bounced = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.id AND k.status IN ('bounced', 'returned')),
    remainder = (SELECT payable FROM sales WHERE id = new.id) - (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = new.id) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.id AND k.status IN ('cleared', 'endorsed')) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.id AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')) WHERE sale_id = new.id;
END;
CREATE TRIGGER sale_balances_sale_update AFTER UPDATE OF payable, party_id, date ON sales BEGIN
  UPDATE sale_balances SET party_id = (SELECT party_id FROM sales WHERE id = new.id), date = (SELECT date FROM sales WHERE id = new.id),
    cash = (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = new.id), cleared = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.id AND k.status IN ('cleared', 'endorsed')), pending = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.id AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')), bounced = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.id AND k.status IN ('bounced', 'returned')),
    remainder = (SELECT payable FROM sales WHERE id = new.id) - (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = new.id) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.id AND k.status IN ('cleared', 'endorsed')) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.id AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')) WHERE sale_id = new.id;
END;
CREATE TRIGGER sale_balances_sale_delete AFTER DELETE ON sales BEGIN
  DELETE FROM sale_balances WHERE sale_id = old.id;
END;
CREATE TRIGGER sale_balances_receipt_insert AFTER INSERT ON receipts BEGIN
  UPDATE sale_balances SET party_id = (SELECT party_id FROM sales WHERE id = new.sale_id), date = (SELECT date FROM sales WHERE id = new.sale_id),
    cash = (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = new.sale_id), cleared = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.sale_id AND k.status IN ('cleared', 'endorsed')), pending = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.sale_id AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')), bounced = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.sale_id AND k.status IN ('bounced', 'returned')),
    remainder = (SELECT payable FROM sales WHERE id = new.sale_id) - (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = new.sale_id) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.sale_id AND k.status IN ('cleared', 'endorsed')) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.sale_id AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')) WHERE sale_id = new.sale_id;
END;
CREATE TRIGGER sale_balances_receipt_update AFTER UPDATE OF sale_id, cash_amount ON receipts BEGIN
  UPDATE sale_balances SET party_id = (SELECT party_id FROM sales WHERE id = old.sale_id), date = (SELECT date FROM sales WHERE id = old.sale_id),
    cash = (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = old.sale_id), cleared = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = old.sale_id AND k.status IN ('cleared', 'endorsed')), pending = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = old.sale_id AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')), bounced = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = old.sale_id AND k.status IN ('bounced', 'returned')),
    remainder = (SELECT payable FROM sales WHERE id = old.sale_id) - (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = old.sale_id) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = old.sale_id AND k.status IN ('cleared', 'endorsed')) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = old.sale_id AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')) WHERE sale_id = old.sale_id;
  UPDATE sale_balances SET party_id = (SELECT party_id FROM sales WHERE id = new.sale_id), date = (SELECT date FROM sales WHERE id = new.sale_id),
    cash = (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = new.sale_id), cleared = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.sale_id AND k.status IN ('cleared', 'endorsed')), pending = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.sale_id AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')), bounced = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.sale_id AND k.status IN ('bounced', 'returned')),
    remainder = (SELECT payable FROM sales WHERE id = new.sale_id) - (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = new.sale_id) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.sale_id AND k.status IN ('cleared', 'endorsed')) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = new.sale_id AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')) WHERE sale_id = new.sale_id;
END;
CREATE TRIGGER sale_balances_receipt_delete AFTER DELETE ON receipts BEGIN
  UPDATE sale_balances SET party_id = (SELECT party_id FROM sales WHERE id = old.sale_id), date = (SELECT date FROM sales WHERE id = old.sale_id),
    cash = (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = old.sale_id), cleared = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = old.sale_id AND k.status IN ('cleared', 'endorsed')), pending = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = old.sale_id AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')), bounced = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = old.sale_id AND k.status IN ('bounced', 'returned')),
    remainder = (SELECT payable FROM sales WHERE id = old.sale_id) - (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = old.sale_id) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = old.sale_id AND k.status IN ('cleared', 'endorsed')) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = old.sale_id AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')) WHERE sale_id = old.sale_id;
END;
CREATE TRIGGER sale_balances_cheque_insert AFTER INSERT ON receipt_checks BEGIN
  UPDATE sale_balances SET party_id = (SELECT party_id FROM sales WHERE id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id)), date = (SELECT date FROM sales WHERE id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id)),
    cash = (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id)), cleared = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id) AND k.status IN ('cleared', 'endorsed')), pending = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id) AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')), bounced = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id) AND k.status IN ('bounced', 'returned')),
    remainder = (SELECT payable FROM sales WHERE id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id)) - (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id)) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id) AND k.status IN ('cleared', 'endorsed')) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id) AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')) WHERE sale_id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id);
END;
CREATE TRIGGER sale_balances_cheque_update AFTER UPDATE OF receipt_id, amount, status ON receipt_checks BEGIN
  UPDATE sale_balances SET party_id = (SELECT party_id FROM sales WHERE id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id)), date = (SELECT date FROM sales WHERE id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id)),
    cash = (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id)), cleared = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id) AND k.status IN ('cleared', 'endorsed')), pending = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id) AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')), bounced = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id) AND k.status IN ('bounced', 'returned')),
    remainder = (SELECT payable FROM sales WHERE id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id)) - (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id)) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id) AND k.status IN ('cleared', 'endorsed')) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id) AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')) WHERE sale_id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id);
  UPDATE sale_balances SET party_id = (SELECT party_id FROM sales WHERE id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id)), date = (SELECT date FROM sales WHERE id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id)),
    cash = (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id)), cleared = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id) AND k.status IN ('cleared', 'endorsed')), pending = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id) AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')), bounced = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id) AND k.status IN ('bounced', 'returned')),
    remainder = (SELECT payable FROM sales WHERE id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id)) - (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id)) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id) AND k.status IN ('cleared', 'endorsed')) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id) AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')) WHERE sale_id = (SELECT sale_id FROM receipts WHERE id = new.receipt_id);
END;
CREATE TRIGGER sale_balances_cheque_delete AFTER DELETE ON receipt_checks BEGIN
  UPDATE sale_balances SET party_id = (SELECT party_id FROM sales WHERE id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id)), date = (SELECT date FROM sales WHERE id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id)),
    cash = (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id)), cleared = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id) AND k.status IN ('cleared', 'endorsed')), pending = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id) AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')), bounced = (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id) AND k.status IN ('bounced', 'returned')),
    remainder = (SELECT payable FROM sales WHERE id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id)) - (SELECT CAST(min(max(total(cash_amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipts WHERE sale_id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id)) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id) AND k.status IN ('cleared', 'endorsed')) - (SELECT CAST(min(max(total(k.amount), 0), 1152921504606846976.0) AS INTEGER) FROM receipt_checks k JOIN receipts r ON r.id = k.receipt_id WHERE r.sale_id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id) AND k.status NOT IN ('cleared', 'endorsed') AND k.status NOT IN ('bounced', 'returned')) WHERE sale_id = (SELECT sale_id FROM receipts WHERE id = old.receipt_id);
END;
CREATE INDEX sale_balances_by_cash ON sale_balances(cash, sale_id);
CREATE INDEX sale_balances_by_cleared ON sale_balances(cleared, sale_id);
CREATE INDEX sale_balances_by_pending ON sale_balances(pending, sale_id);
CREATE INDEX sale_balances_by_bounced ON sale_balances(bounced, sale_id);
CREATE INDEX sale_balances_by_remainder ON sale_balances(remainder, sale_id);
CREATE INDEX sale_balances_by_party ON sale_balances(party_id, date);
CREATE TABLE party_balances (party_id INTEGER PRIMARY KEY, receivable REAL NOT NULL, in_hand REAL NOT NULL, payable REAL NOT NULL);
INSERT INTO party_balances (party_id, receivable, in_hand, payable)
SELECT p.id, coalesce(a.receivable, 0), coalesce(a.in_hand, 0), coalesce(i.payable, 0) FROM parties p
LEFT JOIN (SELECT party_id, total(remainder) AS receivable, total(pending) AS in_hand FROM sale_balances WHERE party_id IS NOT NULL GROUP BY party_id) a ON a.party_id = p.id
LEFT JOIN (SELECT party_id, total(payable) AS payable FROM invoices WHERE party_id IS NOT NULL GROUP BY party_id) i ON i.party_id = p.id;
CREATE TRIGGER party_balances_party_insert AFTER INSERT ON parties BEGIN
  INSERT OR IGNORE INTO party_balances (party_id, receivable, in_hand, payable) VALUES (new.id, 0, 0, 0);
END;
CREATE TRIGGER party_balances_party_delete AFTER DELETE ON parties BEGIN
  DELETE FROM party_balances WHERE party_id = old.id;
END;
CREATE TRIGGER party_balances_sale_insert AFTER INSERT ON sale_balances BEGIN
  UPDATE party_balances SET receivable = receivable + new.remainder, in_hand = in_hand + new.pending WHERE party_id = new.party_id;
END;
CREATE TRIGGER party_balances_sale_update AFTER UPDATE OF remainder, pending, party_id ON sale_balances BEGIN
  UPDATE party_balances SET receivable = receivable - old.remainder, in_hand = in_hand - old.pending WHERE party_id = old.party_id;
  UPDATE party_balances SET receivable = receivable + new.remainder, in_hand = in_hand + new.pending WHERE party_id = new.party_id;
END;
CREATE TRIGGER party_balances_sale_delete AFTER DELETE ON sale_balances BEGIN
  UPDATE party_balances SET receivable = receivable - old.remainder, in_hand = in_hand - old.pending WHERE party_id = old.party_id;
END;
CREATE TRIGGER party_balances_purchase_insert AFTER INSERT ON invoices BEGIN
  UPDATE party_balances SET payable = payable + new.payable WHERE party_id = new.party_id;
END;
CREATE TRIGGER party_balances_purchase_update AFTER UPDATE OF payable, party_id ON invoices BEGIN
  UPDATE party_balances SET payable = payable - old.payable WHERE party_id = old.party_id;
  UPDATE party_balances SET payable = payable + new.payable WHERE party_id = new.party_id;
END;
CREATE TRIGGER party_balances_purchase_delete AFTER DELETE ON invoices BEGIN
  UPDATE party_balances SET payable = payable - old.payable WHERE party_id = old.party_id;
END;
CREATE INDEX party_balances_by_receivable ON party_balances(receivable, party_id);
CREATE INDEX party_balances_by_in_hand ON party_balances(in_hand, party_id);
CREATE INDEX party_balances_by_payable ON party_balances(payable, party_id);
CREATE INDEX party_balances_by_balance ON party_balances((receivable - payable), party_id);
CREATE VIRTUAL TABLE sale_balances_search USING fts5(key, tokenize = 'trigram');
INSERT INTO sale_balances_search (rowid, key) SELECT id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(invoice_no, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(description, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || CASE WHEN total_amount = 0 THEN '' ELSE CAST(total_amount AS TEXT) END FROM sales;
CREATE TRIGGER sale_balances_search_insert AFTER INSERT ON sales BEGIN
  INSERT INTO sale_balances_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.invoice_no, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.description, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || CASE WHEN new.total_amount = 0 THEN '' ELSE CAST(new.total_amount AS TEXT) END);
END;
CREATE TRIGGER sale_balances_search_update AFTER UPDATE OF invoice_no, description, date, total_amount ON sales BEGIN
  DELETE FROM sale_balances_search WHERE rowid = old.id;
  INSERT INTO sale_balances_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.invoice_no, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.description, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || CASE WHEN new.total_amount = 0 THEN '' ELSE CAST(new.total_amount AS TEXT) END);
END;
CREATE TRIGGER sale_balances_search_delete AFTER DELETE ON sales BEGIN
  DELETE FROM sale_balances_search WHERE rowid = old.id;
END;
CREATE INDEX sales_by_invoice_no ON sales(invoice_no, id);
CREATE INDEX invoices_by_date_total ON invoices(date, total_amount);
CREATE INDEX sales_by_date_total ON sales(date, total_amount);
CREATE INDEX receipts_by_date_sums ON receipts(date, total_amount, share_zelmavi, share_darmik, cash_amount);
)sql",
    // A received cheque's national (Sayad) id and who signed it; no two live cheques share an id.
    R"sql(
ALTER TABLE receipt_checks ADD COLUMN sayad_id TEXT NOT NULL DEFAULT '';
ALTER TABLE receipt_checks ADD COLUMN drawer TEXT NOT NULL DEFAULT '';
CREATE UNIQUE INDEX receipt_checks_sayad ON receipt_checks(sayad_id) WHERE sayad_id <> '';
)sql",
    // A receipt's number in the report's filter is its sales invoice's number now, as the report
    // shows it, so renumbering a sales invoice refreshes its receipts' keys.
    R"sql(
DROP TRIGGER receipts_report_search_insert;
DROP TRIGGER receipts_report_search_update;
CREATE TRIGGER receipts_report_search_insert AFTER INSERT ON receipts BEGIN
  INSERT INTO receipts_report_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(CASE WHEN COALESCE((SELECT s.invoice_no FROM sales s WHERE s.id = new.sale_id), new.invoice_no) <> '' THEN COALESCE((SELECT s.invoice_no FROM sales s WHERE s.id = new.sale_id), new.invoice_no) ELSE new.description END, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')));
END;
CREATE TRIGGER receipts_report_search_update AFTER UPDATE OF invoice_no, description, date, sale_id ON receipts BEGIN
  DELETE FROM receipts_report_search WHERE rowid = old.id;
  INSERT INTO receipts_report_search (rowid, key) VALUES (new.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(CASE WHEN COALESCE((SELECT s.invoice_no FROM sales s WHERE s.id = new.sale_id), new.invoice_no) <> '' THEN COALESCE((SELECT s.invoice_no FROM sales s WHERE s.id = new.sale_id), new.invoice_no) ELSE new.description END, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')));
END;
CREATE TRIGGER sales_number_in_receipts_report_search AFTER UPDATE OF invoice_no ON sales BEGIN
  DELETE FROM receipts_report_search WHERE rowid IN (SELECT id FROM receipts WHERE sale_id = new.id);
  INSERT INTO receipts_report_search (rowid, key) SELECT r.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(CASE WHEN COALESCE((SELECT s.invoice_no FROM sales s WHERE s.id = r.sale_id), r.invoice_no) <> '' THEN COALESCE((SELECT s.invoice_no FROM sales s WHERE s.id = r.sale_id), r.invoice_no) ELSE r.description END, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(r.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) FROM receipts r WHERE r.sale_id = new.id;
END;
DELETE FROM receipts_report_search;
INSERT INTO receipts_report_search (rowid, key) SELECT r.id, lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(CASE WHEN COALESCE((SELECT s.invoice_no FROM sales s WHERE s.id = r.sale_id), r.invoice_no) <> '' THEN COALESCE((SELECT s.invoice_no FROM sales s WHERE s.id = r.sale_id), r.invoice_no) ELSE r.description END, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) || char(1) || lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(r.date, '۰', '0'), '۱', '1'), '۲', '2'), '۳', '3'), '۴', '4'), '۵', '5'), '۶', '6'), '۷', '7'), '۸', '8'), '۹', '9'), '٠', '0'), '١', '1'), '٢', '2'), '٣', '3'), '٤', '4'), '٥', '5'), '٦', '6'), '٧', '7'), '٨', '8'), '٩', '9')) FROM receipts r;
)sql",
};

// "$12" as SQLite's "?12": the same numbered parameter.
std::string numberedMarks(std::string_view sql) {
  std::string s(sql);
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == '$' && s[i + 1] >= '0' && s[i + 1] <= '9') s[i] = '?';
  return s;
}

int prepare(sqlite3* db, std::string_view sqlIn, sqlite3_stmt** s, unsigned flags) {
  const std::string sql = numberedMarks(sqlIn);
  return sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, s, nullptr);
}

}  // namespace

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  if (prepare(db, sql, &s_, 0) != SQLITE_OK) fail(db, "prepare");
}

Stmt::Stmt(Db& db, std::string_view sql) : db_(db.handle()) {
  kept_ = db.takeKept(sql);
  if (kept_) {
    s_ = kept_->stmt;
    return;
  }
  if (prepare(db_, sql, &s_, 0) != SQLITE_OK) fail(db_, "prepare");
}

Stmt::~Stmt() {
  if (!kept_) {
    sqlite3_finalize(s_);
    return;
  }
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
  kept_->busy = false;
}

Stmt::Kept* Db::takeKept(std::string_view sql) {
  constexpr size_t kMostKept = 256;
  auto it = kept_.find(std::string(sql));
  if (it == kept_.end()) {
    if (kept_.size() >= kMostKept) return nullptr;
    sqlite3_stmt* s = nullptr;
    if (prepare(db_, sql, &s, SQLITE_PREPARE_PERSISTENT) != SQLITE_OK) {
      sqlite3_finalize(s);
      fail(db_, "prepare");
    }
    it = kept_.emplace(std::string(sql), Stmt::Kept{s, false}).first;
  }
  if (it->second.busy) return nullptr;
  it->second.busy = true;
  return &it->second;
}

Stmt& Stmt::bind(int i, std::int64_t v) {
  if (sqlite3_bind_int64(s_, i, v) != SQLITE_OK) fail(db_, "bind");
  return *this;
}
Stmt& Stmt::bind(int i, double v) {
  if (sqlite3_bind_double(s_, i, v) != SQLITE_OK) fail(db_, "bind");
  return *this;
}
Stmt& Stmt::bind(int i, std::string_view v) {
  if (sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    fail(db_, "bind");
  return *this;
}
Stmt& Stmt::bindBlob(int i, const void* data, int n) {
  if (sqlite3_bind_blob(s_, i, data, n, SQLITE_TRANSIENT) != SQLITE_OK) fail(db_, "bind");
  return *this;
}
Stmt& Stmt::bindNull(int i) {
  if (sqlite3_bind_null(s_, i) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step");
}

void Stmt::reset() {
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
}

std::string Stmt::text(int col) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, col))) : std::string();
}

std::string_view Stmt::textView(int col) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(s_, col))) : std::string_view();
}

std::string Stmt::blob(int col) const {
  auto* p = static_cast<const char*>(sqlite3_column_blob(s_, col));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, col))) : std::string();
}

namespace {

// Pages of the books are read from the file's mapping, shared with the system's cache, rather
// than copied into each connection's own cache: the books' lists and sums read every page.
// SQLite holds the size to what it was built to allow.
constexpr const char* kMapTheFile = "PRAGMA mmap_size=2147418112";

}  // namespace

Db::Db(const std::string& path, Role role) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (role == Role::Writer ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("open " + path + ": " + msg);
  }
  try {
    sqlite3_busy_timeout(db_, 5000);
    if (role == Role::Reader) {
      // The writer made the file WAL and its schema the newest; a reader only reads.
      exec("PRAGMA query_only=1");
      exec(kMapTheFile);
      return;
    }
    {
      // journal_mode answers with the mode now in force; anything but wal is an error.
      Stmt wal(db_, "PRAGMA journal_mode=WAL");
      if (!wal.step() || wal.text(0) != "wal") throw DbError("cannot switch the database to WAL");
    }
    // FULL: an acknowledged write survives a power cut, not only a crash of this process.
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA foreign_keys=ON");
    exec(kMapTheFile);
    migrate();
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Db::~Db() {
  for (auto& [sql, k] : kept_) sqlite3_finalize(k.stmt);
  sqlite3_close(db_);
}

void Db::exec(const char* sql) {
  char* err = nullptr;
  if (const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
    std::string msg = err ? err : "unknown";
    sqlite3_free(err);
    if ((rc & 0xFF) == SQLITE_FULL) throw StorageFull(msg);
    throw DbError(msg);
  }
}

void Db::rollbackQuietly() noexcept {
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

int Db::schemaVersion() {
  Stmt s(db_, "PRAGMA user_version");
  return s.step() ? static_cast<int>(s.integer(0)) : 0;
}

void Db::migrate() {
  int version = schemaVersion();
  if (version > static_cast<int>(kMigrations.size()))
    throw DbError("the database was written by a newer server (schema version " +
                  std::to_string(version) + ")");
  for (; version < static_cast<int>(kMigrations.size()); ++version) {
    Transaction tx(*this);
    exec(kMigrations[static_cast<size_t>(version)]);
    // user_version cannot take a bound parameter; the value is our own integer.
    exec(("PRAGMA user_version=" + std::to_string(version + 1)).c_str());
    tx.commit();
  }
}

int newestSchemaVersion() { return static_cast<int>(kMigrations.size()); }

ReadSnapshot::ReadSnapshot(Db& db) : db_(db) { db_.exec("BEGIN"); }

// Nothing was written, so ending it can only fail if it already ended.
ReadSnapshot::~ReadSnapshot() { sqlite3_exec(db_.handle(), "COMMIT", nullptr, nullptr, nullptr); }

Transaction::Transaction(Db& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (!done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  db_.exec("COMMIT");
  done_ = true;
}

namespace {

// A new file of this process's own beside `to`: a random name, created exclusively with mode
// 0600, so another user who may write in that folder can neither foresee the name nor have
// planted a file under it. Removed again unless kept.
class BackupFile {
 public:
  BackupFile(const std::string& to, std::string dir) {
    if (dir.empty()) dir = std::filesystem::path(to).parent_path().string();
    path_ = (dir.empty() ? std::string(".") : dir) + "/.accounting-backup-XXXXXX";
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ < 0) {
      const std::string why = std::strerror(errno);
      path_.clear();
      throw DbError("backup: cannot create a file beside " + to + ": " + why);
    }
  }
  ~BackupFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) {
      std::remove(path_.c_str());
      for (const char* suffix : {"-journal", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
    }
  }
  BackupFile(const BackupFile&) = delete;
  BackupFile& operator=(const BackupFile&) = delete;

  const std::string& path() const { return path_; }
  // Whether the name still leads to the file made here (nobody swapped another in).
  bool stillOurs() const {
    struct stat mine{}, named{};
    return ::fstat(fd_, &mine) == 0 && ::lstat(path_.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
  }
  void keep() { path_.clear(); }

 private:
  std::string path_;
  int fd_ = -1;
};

// The files of the live database. A copy renamed over one of them would leave the serving
// process writing to a file that nobody opens again.
std::vector<std::pair<dev_t, ino_t>> liveFiles(const std::string& db) {
  std::vector<std::pair<dev_t, ino_t>> found;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    struct stat st{};
    if (::stat((db + suffix).c_str(), &st) == 0) found.emplace_back(st.st_dev, st.st_ino);
  }
  return found;
}

// Why what stands at `at` may not be replaced by the backup named `to`, or "" when nothing does
// or it is a regular file apart from the live database. Judged by lstat: a link as itself.
std::string refusal(const std::string& at, const std::string& to, const std::vector<std::pair<dev_t, ino_t>>& live) {
  struct stat st{};
  if (::lstat(at.c_str(), &st) != 0) return errno == ENOENT ? "" : "cannot check " + to + ": " + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return to + " is a symbolic link; it is left as it is (name the file itself, or a new one)";
  if (!S_ISREG(st.st_mode)) return to + " is not a regular file (a folder, a device or a pipe); it is left as it is";
  for (const auto& [dev, ino] : live)
    if (st.st_dev == dev && st.st_ino == ino) return to + " is the live database; name another file";
  return "";
}

// Puts the finished copy at `to`, judging what stands there at the moment it goes, not only
// before the copy began: a name nobody has is taken only while that holds (RENAME_NOREPLACE);
// an existing entry is swapped with the copy (RENAME_EXCHANGE), and what came out is removed
// when it is a regular file apart from the live database, or else swapped back. So no link,
// pipe, device or folder is ever replaced, whatever was slipped in meanwhile. Where the
// filesystem has neither (FAT, some network filesystems) the check is made again just before a
// plain rename, which never follows a link: only someone who may remove that folder's entries
// could use the moment between, and they could remove the entry anyway.
void putInPlace(BackupFile& tmp, const std::string& to, const std::vector<std::pair<dev_t, ino_t>>& live) {
  const std::string copy = tmp.path();
  auto cannot = [&] { return DbError("backup: cannot rename " + copy + " to " + to + ": " + std::strerror(errno)); };
  auto unsupported = [] { return errno == EINVAL || errno == ENOSYS; };
  bool swaps = true;
  for (int attempt = 0; attempt < 3 && swaps; ++attempt) {
    if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      tmp.keep();
      return;
    }
    if (unsupported()) swaps = false;
    else if (errno != EEXIST) throw cannot();
    else if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
      if (unsupported()) swaps = false;
      else if (errno != ENOENT) throw cannot();  // ENOENT: gone meanwhile, so a new name again
    } else {
      // The copy is at `to`; its temporary name holds what stood there.
      const std::string why = refusal(copy, to, live);
      if (why.empty()) {
        ::unlink(copy.c_str());
        tmp.keep();
        return;
      }
      if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
        tmp.keep();  // not ours to remove
        throw DbError("backup: " + why + ", but it could not be put back from " + copy);
      }
      throw DbError("backup: " + why);
    }
  }
  if (swaps) throw DbError("backup: " + to + " kept changing while the copy was put in place; try again");
  if (const std::string why = refusal(to, to, live); !why.empty()) throw DbError("backup: " + why);
  if (std::rename(copy.c_str(), to.c_str()) != 0) throw cannot();
  tmp.keep();
}

}  // namespace

void backupDatabase(const std::string& from, const std::string& to) { backupDatabase(from, to, BackupSteps{}); }

void backupDatabase(const std::string& from, const std::string& to, const BackupSteps& steps) {
  struct Conn {
    sqlite3* db = nullptr;
    ~Conn() { sqlite3_close(db); }
  } src, dst;
  // No CREATE: a missing database is an error, not an empty backup.
  if (sqlite3_open_v2(from.c_str(), &src.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    fail(src.db, ("open " + from).c_str());
  sqlite3_busy_timeout(src.db, 5000);
  const auto live = liveFiles(from);
  if (const std::string why = refusal(to, to, live); !why.empty()) throw DbError("backup: " + why);
  BackupFile tmp(to, steps.unfinishedDir);
  // The empty file is an empty database to SQLite; it must not create one of its own.
  if (sqlite3_open_v2(tmp.path().c_str(), &dst.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    fail(dst.db, ("open " + tmp.path()).c_str());
  if (!tmp.stillOurs()) throw DbError("backup: " + tmp.path() + " was replaced before the copy began");
  sqlite3_backup* b = sqlite3_backup_init(dst.db, "main", src.db, "main");
  if (!b) fail(dst.db, "backup");
  // All pages in one step: one read transaction, so one consistent state. What is read before
  // it, inside the same transaction, reads that state too (the step keeps an open one).
  int rc = SQLITE_OK;
  try {
    if (steps.inCopiedState) {
      if (sqlite3_exec(src.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) fail(src.db, "backup");
      steps.inCopiedState(src.db);
    }
    rc = sqlite3_backup_step(b, -1);
  } catch (...) {
    sqlite3_backup_finish(b);
    throw;
  }
  sqlite3_backup_finish(b);
  if (steps.inCopiedState) sqlite3_exec(src.db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_DONE) throw DbError(std::string("backup: ") + sqlite3_errstr(rc));
  if (sqlite3_close(dst.db) != SQLITE_OK) {
    dst.db = nullptr;
    throw DbError("backup: cannot close " + tmp.path());
  }
  dst.db = nullptr;
  if (steps.check) steps.check(tmp.path());
  if (!tmp.stillOurs()) throw DbError("backup: " + tmp.path() + " was replaced while the copy was written");
  putInPlace(tmp, to, live);
}

}  // namespace tarnel::server
