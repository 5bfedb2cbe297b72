#!/usr/bin/env bash
# Money out at size, on SQLite and on PostgreSQL: list_purchase_balances at COUNT purchase
# invoices (one line each; every other one paid in part by a payment of cash and one issued
# cheque) and list_cheques with COUNT/2 received cheques (receipts of 50) and COUNT/2 issued
# ones, each beside the whole list_invoices on the same books, five times each over HTTPS on
# loopback (the median of the server's own log line: handler and reply sent). The books are
# filled with SQL while the server is stopped. Target: each ratio to list_invoices at most 2.
# Usage: bench/server/money-out.sh [BUILD_DIR] [COUNT]     (default build-bench, 100000; brings its own cluster)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-bench}"
count="${2:-100000}"
if [ -z "${TARNEL_TEST_PG:-}" ]; then
  exec bash "$root/tests/server/with-postgres.sh" bash "${BASH_SOURCE[0]}" "$build" "$count"
fi
cmake --build "$build" --target accounting-server >/dev/null
source "$here/common.sh"
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed" >&2; exit 1; }
half=$((count / 2))
receipts=$((half / 50))

# The same rows on either engine from the numbers in $1 (1…COUNT): invoices, their lines, a
# payment of every other invoice with its cheque, and receipts of 50 cheques each.
fill_sql() {
  cat <<SQL
INSERT INTO invoices (id, invoice_no, order_no, date, description, total_amount, total_qty, created_at,
                      updated_at, version, created_by, updated_by, payable)
  SELECT i, 'B-' || i, 'O-' || (i % 1000), '1404/' || substr(CAST(101 + i % 12 AS TEXT), 2) || '/' || substr(CAST(101 + i % 29 AS TEXT), 2),
         'bench', 1500000, 1.5, '2025-03-20T10:00:00Z', '2025-03-20T10:00:00Z', 1, 'bench', 'bench', 1500000
  FROM $1;
INSERT INTO invoice_lines (invoice_id, product_name, quantity, unit_price, line_total, description)
  SELECT id, 'A', 1.5, 1000000, 1500000, '' FROM invoices;
INSERT INTO payments (id, invoice_id, date, description, total_amount, cash_amount, non_cash_amount, created_at,
                      updated_at, version, created_by, updated_by)
  SELECT i, 2 * i, '1404/02/01', 'bench', 700000, 200000, 500000, '2025-03-20T10:00:00Z', '2025-03-20T10:00:00Z', 1,
         'bench', 'bench'
  FROM $1 WHERE i <= $half;
INSERT INTO payment_checks (payment_id, check_no, amount, check_date, bank, sayad_id, status, status_date, note, version)
  SELECT id, 'P' || id, 500000, '1404/' || substr(CAST(101 + id % 12 AS TEXT), 2) || '/' || substr(CAST(101 + id % 29 AS TEXT), 2),
         'ملت', substr(CAST(10000000000000000 + id AS TEXT), 2), CASE WHEN id % 7 = 0 THEN 'cleared' ELSE 'issued' END, '', '', 1
  FROM payments;
INSERT INTO receipts (id, sale_id, invoice_no, date, description, total_amount, cash_amount, non_cash_amount, is_non_cash,
                      share_zelmavi, share_darmik, created_at, updated_at, version, created_by, updated_by)
  SELECT i, NULL, 'R', '1404/01/05', 'bench', 5000000, 0, 5000000, 1 = 1, 2500000, 2500000, '2025-03-20T10:00:00Z',
         '2025-03-20T10:00:00Z', 1, 'bench', 'bench'
  FROM $1 WHERE i <= $receipts;
INSERT INTO receipt_checks (receipt_id, check_no, amount, check_date)
  SELECT 1 + (i - 1) / 50, 'C' || i, 100000, '1404/' || substr(CAST(101 + i % 12 AS TEXT), 2) || '/' || substr(CAST(101 + i % 29 AS TEXT), 2)
  FROM $1 WHERE i <= $half;
SQL
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
# The median of five answers of ACTION, in ms, as the server's log has them.
timed() {
  local body='{"action":"'"$1"'","token":"'"$TOKEN"'","data":{}}'
  for _ in 1 2 3 4 5; do curl -sk -o /dev/null "$api" -d "$body"; done
  grep " $1 ok 200 " "$log" | tail -5 | sed -E 's/.* ([0-9.]+)ms user=.*/\1/' | median
}
rows() { curl -sk "$api" -d '{"action":"'"$1"'","token":"'"$TOKEN"'","data":{}}' | grep -o "\"$2\"" | wc -l; }

printf '%-10s %14s %14s %16s %14s %16s %12s\n' engine "list_invoices" "balances ms" "balances ratio" "cheques ms" "cheques ratio" "rows"
for backend in sqlite postgres; do
  mkdir -p -m 700 "$work/$backend"
  args=(--data "$work/$backend")
  if [ "$backend" = postgres ]; then
    psql -q "$TARNEL_TEST_PG dbname=postgres" -c "CREATE DATABASE bench_money_out" >/dev/null
    args+=(--db "$TARNEL_TEST_PG dbname=bench_money_out")
  fi
  add_bench_user "$server" "${args[@]}"  # the books made and migrated
  if [ "$backend" = sqlite ]; then
    { echo "PRAGMA journal_mode = WAL; BEGIN;"
      fill_sql "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $count) SELECT i FROM n)"
      echo "COMMIT;"; } | sqlite3 "$work/$backend/accounting.db" >/dev/null
  else
    { echo "BEGIN;"; fill_sql "generate_series(1, $count) AS g(i)"
      for t in invoices invoice_lines payments payment_checks receipts receipt_checks; do
        echo "SELECT setval(pg_get_serial_sequence('$t', 'id'), (SELECT max(id) FROM $t));"
      done
      echo "COMMIT; VACUUM ANALYZE;"; } | psql -q -v ON_ERROR_STOP=1 "$TARNEL_TEST_PG dbname=bench_money_out" >/dev/null
  fi
  log="$work/log-$backend"
  start_server "$server" "$log" "${args[@]}"
  api="https://127.0.0.1:$port/accounting/api.php"
  TOKEN="$(sign_in "$port")" || exit 1
  invoices="$(timed list_invoices)"
  balances="$(timed list_purchase_balances)"
  cheques="$(timed list_cheques)"
  counted="$(rows list_purchase_balances remainder) balances, $(rows list_cheques check_no) cheques"
  stop_servers
  printf '%-10s %14s %14s %16s %14s %16s %12s\n' "$backend" "$invoices" "$balances" "$(ratio "$balances" "$invoices")" \
    "$cheques" "$(ratio "$cheques" "$invoices")" "$counted"
done
echo "ratio: the server's median ms of five beside list_invoices of $count purchase invoices on the same books (target <= 2);"
echo "$(nproc) cores shared by the server, PostgreSQL (private cluster) and curl"
