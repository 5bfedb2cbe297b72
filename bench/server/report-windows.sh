#!/usr/bin/env bash
# The report's and the balances' windows and the report's sums at COUNT sales invoices (one
# line each; a tenth of that in purchase invoices and in receipts, a cheque on every other
# receipt in each status, a hundred parties named on the sales), on SQLite and on PostgreSQL,
# beside the whole answers they stand in for on the same books (the baseline: get_report,
# list_sale_balances and list_party_balances whole). Each request is timed five times over
# HTTPS on loopback (the median of the server's own log line: handler and reply sent). The
# books are filled with SQL while the server is stopped (the migration's triggers run as on any
# write). Targets (the issue's): a window of 50 rows ≤ 20 ms, a filtered one ≤ 50 ms; the sums
# for the report page, usable within 1 s, ≤ 500 ms here (half of it, the rest for the page).
# Usage: bench/server/report-windows.sh [BUILD_DIR] [COUNT]     (default build, 1000000; brings its own cluster)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
count="${2:-1000000}"
if [ -z "${TARNEL_TEST_PG:-}" ]; then
  exec bash "$root/tests/server/with-postgres.sh" bash "${BASH_SOURCE[0]}" "$build" "$count"
fi
cmake --build "$build" --target accounting-server >/dev/null
source "$here/common.sh"
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed" >&2; exit 1; }

tenth=$((count / 10))
# The same rows on either engine: numbers S-1…, dates spread over a year, amounts in steps. In
# statements of at most 10,000 rows each: PostgreSQL takes each as a transaction of its own
# (a party's kept sums change with every sale of it, and many versions of one row in one
# transaction are slow to walk).
batch=10000
fill_sql() {
  local range="$1"  # a row source of i from $2 to $3: range A B
  cat <<SQL
INSERT INTO parties (id, name, kind, phone, national_id, economic_code, address, postal_code, note, created_at, updated_at,
                     version, created_by, updated_by)
  SELECT i, 'مشتری‌' || i, 'customer', '021-' || i, '', '', '', '', '', '2025-03-20T10:00:00Z', '2025-03-20T10:00:00Z', 1, 'bench', 'bench'
  FROM $(${range} 1 100);
SQL
  local a
  for ((a = 1; a <= count; a += batch)); do
    local b=$((a + batch - 1 < count ? a + batch - 1 : count))
    cat <<SQL
INSERT INTO sales (id, invoice_no, order_no, date, description, total_amount, total_qty, payable, party_id, created_at,
                   updated_at, version, created_by, updated_by)
  SELECT i, CASE WHEN i % 3 = 0 THEN '' ELSE 'S-' || i END, '', '1404/' || substr(CAST(101 + i % 12 AS TEXT), 2) || '/' || substr(CAST(101 + i % 29 AS TEXT), 2),
         'فروش ' || (i % 1000), 1000 * (i % 5000), 1, 1000 * (i % 5000), CASE WHEN i % 2 = 0 THEN 1 + i % 100 END,
         '2025-03-20T10:00:00Z', '2025-03-20T10:00:00Z', 1, 'bench', 'bench'
  FROM $(${range} "$a" "$b");
INSERT INTO sale_lines (sale_id, product_name, quantity, unit_price, line_total, description)
  SELECT id, 'A', 1, total_amount, total_amount, '' FROM sales WHERE id BETWEEN $a AND $b;
SQL
  done
  for ((a = 1; a <= tenth; a += batch)); do
    local b=$((a + batch - 1 < tenth ? a + batch - 1 : tenth))
    cat <<SQL
INSERT INTO invoices (id, invoice_no, order_no, date, description, total_amount, total_qty, party_id, created_at, updated_at,
                      version, created_by, updated_by)
  SELECT i, 'B-' || i, '', '1404/' || substr(CAST(101 + i % 12 AS TEXT), 2) || '/01', 'bench', 1000 * (i % 700), 1, 1 + i % 100,
         '2025-03-20T10:00:00Z', '2025-03-20T10:00:00Z', 1, 'bench', 'bench'
  FROM $(${range} "$a" "$b");
INSERT INTO invoice_lines (invoice_id, product_name, quantity, unit_price, line_total, description)
  SELECT id, 'A', 1, total_amount, total_amount, '' FROM invoices WHERE id BETWEEN $a AND $b;
INSERT INTO receipts (id, sale_id, invoice_no, date, description, total_amount, cash_amount, non_cash_amount, is_non_cash,
                      share_zelmavi, share_darmik, created_at, updated_at, version, created_by, updated_by)
  SELECT i, i * 7, '', '1404/' || substr(CAST(101 + i % 12 AS TEXT), 2) || '/15', 'دریافت ' || i, 2000, 1000, 1000, true, 1000, 1000,
         '2025-03-20T10:00:00Z', '2025-03-20T10:00:00Z', 1, 'bench', 'bench'
  FROM $(${range} "$a" "$b");
INSERT INTO receipt_checks (receipt_id, check_no, amount, check_date, bank, status, status_date, note, endorsed_to, version)
  SELECT id, 'C-' || id, 1000, '1404/06/01', 'ملی',
         CASE id % 4 WHEN 0 THEN 'in_hand' WHEN 1 THEN 'cleared' WHEN 2 THEN 'bounced' ELSE 'deposited' END, '', '', '', 1
  FROM receipts WHERE id % 2 = 0 AND id BETWEEN $a AND $b;
SQL
  done
}
sqlite_range() { echo "(WITH RECURSIVE n(i) AS (SELECT $1 UNION ALL SELECT i + 1 FROM n WHERE i < $2) SELECT i FROM n)"; }
pg_range() { echo "generate_series($1, $2) AS g(i)"; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
rss() { awk '/^RssAnon/ {a = $2} /^RssFile/ {f = $2} END {print a "+" f}' "/proc/$pid/status"; }

# name, action, data, target ms (0: a baseline), the baseline it stands in for
rows=(
  "report_whole|get_report|{}|0|"
  "sale_first|get_report|{\"window\":{\"entity\":\"sale\",\"offset\":0,\"limit\":50}}|20|report_whole"
  "sale_deep|get_report|{\"window\":{\"entity\":\"sale\",\"offset\":$((count * 9 / 10)),\"limit\":50}}|20|report_whole"
  "sale_by_date|get_report|{\"window\":{\"entity\":\"sale\",\"offset\":0,\"limit\":50,\"sort\":{\"column\":\"date\",\"direction\":\"asc\"}}}|20|report_whole"
  "sale_month|get_report|{\"window\":{\"entity\":\"sale\",\"offset\":0,\"limit\":50,\"from\":\"1404/05/01\",\"to\":\"1404/05/31\"}}|20|report_whole"
  "sale_few|get_report|{\"window\":{\"entity\":\"sale\",\"offset\":0,\"limit\":50,\"filter\":\"S-۹۹۹۷\"}}|50|report_whole"
  "sale_many|get_report|{\"window\":{\"entity\":\"sale\",\"offset\":0,\"limit\":50,\"filter\":\"1404/05\"}}|50|report_whole"
  "sale_party|get_report|{\"window\":{\"entity\":\"sale\",\"offset\":0,\"limit\":50,\"filter\":\"مشتری‌۷۷\"}}|50|report_whole"
  "sale_short|get_report|{\"window\":{\"entity\":\"sale\",\"offset\":0,\"limit\":50,\"filter\":\"۹۹\"}}|50|report_whole"
  "receipt_first|get_report|{\"window\":{\"entity\":\"receipt\",\"offset\":0,\"limit\":50}}|20|report_whole"
  "sums_all|get_report|{\"sums\":{}}|500|report_whole"
  "sums_month|get_report|{\"sums\":{\"from\":\"1404/05/01\",\"to\":\"1404/05/31\"}}|500|report_whole"
  "sums_filtered|get_report|{\"sums\":{\"filter\":\"1404/05\"}}|500|report_whole"
  "sums_party|get_report|{\"sums\":{\"filter\":\"مشتری‌۷۷\"}}|500|report_whole"
  "balances_whole|list_sale_balances|{}|0|"
  "balances_first|list_sale_balances|{\"window\":{\"offset\":0,\"limit\":50}}|20|balances_whole"
  "balances_owed|list_sale_balances|{\"window\":{\"offset\":0,\"limit\":50,\"sort\":{\"column\":\"remainder\",\"direction\":\"desc\"}}}|20|balances_whole"
  "balances_few|list_sale_balances|{\"window\":{\"offset\":0,\"limit\":50,\"filter\":\"S-۹۹۹۷\"}}|50|balances_whole"
  "parties_whole|list_party_balances|{}|0|"
  "parties_first|list_party_balances|{\"window\":{\"offset\":0,\"limit\":50,\"sort\":{\"column\":\"name\",\"direction\":\"asc\"}}}|20|parties_whole"
  "parties_by_sum|list_party_balances|{\"window\":{\"offset\":0,\"limit\":50,\"sort\":{\"column\":\"balance\",\"direction\":\"desc\"}}}|20|parties_whole"
)

for backend in sqlite postgres; do
  mkdir -p -m 700 "$work/$backend"
  args=(--data "$work/$backend")
  if [ "$backend" = postgres ]; then
    psql -q "$TARNEL_TEST_PG dbname=postgres" -c "CREATE DATABASE bench_report" >/dev/null
    args+=(--db "$TARNEL_TEST_PG dbname=bench_report")
  fi
  add_bench_user "$server" "${args[@]}"  # the books made and migrated
  started=$(date +%s)
  if [ "$backend" = sqlite ]; then
    { echo "PRAGMA journal_mode = WAL; BEGIN;"; fill_sql sqlite_range; echo "COMMIT;"; } |
      sqlite3 "$work/$backend/accounting.db" >/dev/null
  else
    { fill_sql pg_range
      for t in parties sales sale_lines invoices invoice_lines receipts receipt_checks; do
        echo "SELECT setval(pg_get_serial_sequence('$t', 'id'), (SELECT max(id) FROM $t));"
      done
      echo "VACUUM ANALYZE;"; } |
      psql -q -v ON_ERROR_STOP=1 "$TARNEL_TEST_PG dbname=bench_report" >/dev/null
  fi
  filled=$(( $(date +%s) - started ))
  log="$work/log-$backend"
  start_server "$server" "$log" "${args[@]}"
  api="https://127.0.0.1:$port/accounting/api.php"
  TOKEN="$(sign_in "$port")" || exit 1
  rss_before="$(rss)"
  declare -A ms totals
  # The windows and sums first, then the whole answers (which leave their memory behind).
  for whole in 0 1; do
    for row in "${rows[@]}"; do
      IFS='|' read -r name action data target _ <<<"$row"
      if [ "$whole" = 1 ] && [ "$target" != 0 ]; then continue; fi
      if [ "$whole" = 0 ] && [ "$target" = 0 ]; then continue; fi
      body='{"action":"'"$action"'","token":"'"$TOKEN"'","data":'"$data"'}'
      times=5
      [ "$target" = 0 ] && times=3
      for _ in $(seq "$times"); do curl -sk -o /dev/null "$api" -d "$body"; done
      ms[$name]="$(grep " $action ok 200 " "$log" | tail -"$times" | sed -E 's/.* ([0-9.]+)ms user=.*/\1/' | median)"
      # A window's count of matching rows; the sums' number of sales invoices.
      totals[$name]=""
      if [ "$target" != 0 ]; then
        totals[$name]="$(curl -sk "$api" -d "$body" | grep -o '"sale":{"count":[0-9]*\|"data":{"total":[0-9]*' | head -1 | grep -o '[0-9]*$')" || true
      fi
    done
    [ "$whole" = 0 ] && rss_windows="$(rss)"
  done
  rss_whole="$(rss)"
  stop_servers
  echo "$backend: $count sales invoices, $tenth purchase invoices and receipts (filled in ${filled}s); server RSS kB (own+file): at start $rss_before, after the windows and sums $rss_windows, after the whole answers $rss_whole"
  printf '  %-15s %9s %10s %9s %15s %17s\n' "request" "total" "server ms" "target" "ratio to target" "ratio to baseline"
  for row in "${rows[@]}"; do
    IFS='|' read -r name _ _ target baseline <<<"$row"
    if [ "$target" = 0 ]; then
      printf '  %-15s %9s %10s %9s %15s %17s\n' "$name" "" "${ms[$name]}" "baseline" "" "1"
    else
      printf '  %-15s %9s %10s %9s %15s %17s\n' "$name" "${totals[$name]}" "${ms[$name]}" "$target" \
        "$(ratio "${ms[$name]}" "$target")" "$(ratio "${ms[$name]}" "${ms[$baseline]}" 4)"
    fi
  done
done
