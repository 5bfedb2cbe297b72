// Big books for the window's tests and benchmarks: COUNT purchase invoices (one line each)
// written with SQL straight into the server's SQLite books before it starts (the search tables'
// triggers run as on any write). Numbers B-1…, order numbers O-0…O-999, dates spread over 1404,
// amounts in steps of 1,000 rials. Made once per count and server binary under
// <build>/e2e-books/ and copied from there afterwards (a million take some 20 s to write).
//   startApp({ books: (data) => bigBooks(data, 1_000_000) })
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { buildDir, serverPath } from './harness.mjs';

export const fillSql = (count) => `PRAGMA journal_mode = WAL;
BEGIN;
INSERT INTO invoices (id, invoice_no, order_no, date, description, total_amount, total_qty, created_at,
                      updated_at, version, created_by, updated_by)
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
  SELECT i, 'B-' || i, 'O-' || (i % 1000), '1404/' || substr(CAST(101 + i % 12 AS TEXT), 2) || '/' || substr(CAST(101 + i % 29 AS TEXT), 2),
         'bench', 1000 * (i % 5000), 1.5, '2025-03-20T10:00:00Z', '2025-03-20T10:00:00Z', 1, 'bench', 'bench' FROM n;
INSERT INTO invoice_lines (invoice_id, product_name, quantity, unit_price, line_total, description)
  SELECT id, 'A', 1.5, 1000, 1500, '' FROM invoices;
COMMIT;
`;

// The invoice number, date and amount of invoice `i` as fillSql writes them.
export const bigInvoice = (i) => ({
  invoice_no: `B-${i}`,
  date: `1404/${String(1 + (i % 12)).padStart(2, '0')}/${String(1 + (i % 29)).padStart(2, '0')}`,
  total_amount: 1000 * (i % 5000),
});

// Fills the books of the data folder `data` (made and migrated, the test user in them).
export function bigBooks(data, count) {
  const books = path.join(data, 'accounting.db');
  const stamp = Math.floor(fs.statSync(serverPath()).mtimeMs);
  const folder = path.join(buildDir, 'e2e-books');
  const kept = path.join(folder, `invoices-${count}-${stamp}.db`);
  if (!fs.existsSync(kept)) {
    execFileSync('sqlite3', [books], { input: fillSql(count), stdio: ['pipe', 'ignore', 'inherit'] });
    fs.mkdirSync(folder, { recursive: true });
    // Books of an older server or another count are let go: one copy of each count is kept.
    for (const old of fs.readdirSync(folder)) if (old.startsWith(`invoices-${count}-`)) fs.rmSync(path.join(folder, old));
    fs.copyFileSync(books, `${kept}.part`);
    fs.renameSync(`${kept}.part`, kept);
    return;
  }
  for (const side of ['-wal', '-shm']) fs.rmSync(books + side, { force: true });
  fs.copyFileSync(kept, books);
  fs.chmodSync(books, 0o600);
}
