#!/usr/bin/env bash
# list_cheques with exactly 50,000 stored cheques (1,000 receipts of 50) beside list_invoices
# with exactly 10,000 stored invoices (three lines each), on the same server and books, over
# HTTPS on loopback; on SQLite and on PostgreSQL. The ratio is the time of one list_cheques
# over the time of one list_invoices (target: at most 2).
# Usage: bench/server/cheques.sh [BUILD_DIR]     (default build-bench; brings its own cluster)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-bench}"
if [ -z "${TARNEL_TEST_PG:-}" ]; then
  exec bash "$root/tests/server/with-postgres.sh" bash "${BASH_SOURCE[0]}" "$build"
fi
source "$here/common.sh"

api() { echo "https://127.0.0.1:$port/accounting/api.php"; }
# Fresh books on BACKEND (sqlite|postgres), a server on them, and TOKEN, a live session.
start() {
  mkdir -p -m 700 "$work/$1"
  local args=(--data "$work/$1")
  if [ "$1" = postgres ]; then
    psql -q "$TARNEL_TEST_PG dbname=postgres" -c "CREATE DATABASE bench_cheques" >/dev/null
    args+=(--db "$TARNEL_TEST_PG dbname=bench_cheques")
  fi
  add_bench_user "$server" "${args[@]}"
  log="$work/$1.log"
  start_server "$server" "$log" "${args[@]}"
  TOKEN="$(sign_in "$port")" || exit 1
  export TOKEN
}

# COUNT answers of ACTION from SCRIPT, on four connections.
seed() { seed_until 4 $(($3 / 4)) "$1" "$(api)" "$log" "$2" "$3"; }
count() {
  curl -sk "$(api)" -d '{"action":"'"$1"'","token":"'"$TOKEN"'","data":{}}' | grep -o "\"$2\"" | wc -l
}
rps() { wrk -t1 -c2 -d5s -s "$here/$1" "$(api)" 2>&1 | awk '/Requests\/sec/ {print $2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

printf '%-10s %10s %16s %16s %12s\n' "engine" "cheques" "list_cheques/s" "list_invoices/s" "time ratio"
for backend in sqlite postgres; do
  start "$backend"
  seed create.lua create_invoice 10000
  seed create-cheques.lua create_receipt 1000
  cheques="$(count list_cheques check_no)"
  invoices="$(count list_invoices invoice_no)"
  c="$(rps list-cheques.lua)"
  i="$(rps list.lua)"
  stop_servers
  printf '%-10s %10s %16s %16s %12s\n' "$backend" "$cheques" "$c" "$i ($invoices)" "$(ratio "$i" "$c")"
done
echo "time ratio: one list_cheques over one list_invoices (target <= 2); wrk -t1 -c2 -d5s each, HTTPS on loopback,"
echo "$(nproc) cores shared by the server, PostgreSQL (private cluster) and wrk"
