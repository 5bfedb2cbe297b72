#!/usr/bin/env bash
# get_report beside list_invoices on the same books of COUNT purchase invoices (three lines each,
# default 100,000) and EXTRA sales invoices and EXTRA receipts (default none), stage by stage,
# over HTTPS on loopback (SQLite):
#   store    the books read and the reply's text written, in process (server_stages)
#   server   the request in the server's own log: handler and reply sent
#   client   curl's whole exchange, the reply read to its end
# Each a median of 5. The ratio is get_report (every record) over list_invoices (the COUNT
# purchase invoices); target: at most 2.
# Usage: bench/server/report.sh [BUILD_DIR] [COUNT] [EXTRA]     (default build-bench, 100000, 0)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-bench}"
count="${2:-100000}"
extra="${3:-0}"
stages="$build/bench/server/server_stages"
for t in accounting-server server_stages; do cmake --build "$build" --target "$t" >/dev/null; done
source "$here/common.sh"

mkdir -p -m 700 "$work/data"
add_bench_user "$server" --data "$work/data"
log="$work/log"
start_server "$server" "$log" --data "$work/data"
api="https://127.0.0.1:$port/accounting/api.php"
TOKEN="$(sign_in "$port")" || exit 1
export TOKEN

# COUNT answers of ACTION from SCRIPT, on four connections.
seed() {
  [ "$3" -gt 0 ] || return 0
  seed_until 4 $(($3 / 4)) "$1" "$api" "$log" "$2" "$3"
}
seed create.lua create_invoice "$count"
ACTION=create_sale DATA='{"date":"1404/02/10","description":"bench","invoice_no":"S-1","order_no":"O-1","lines":[{"line_total":3000000,"product_name":"C","quantity":3,"unit_price":1000000}],"total_amount":3000000,"total_qty":3}' \
  seed seed.lua create_sale "$extra"
ACTION=create_receipt DATA='{"date":"1404/02/11","total_amount":500,"cash_amount":500,"non_cash_amount":0,"is_non_cash":false,"share_zelmavi":250,"share_darmik":250,"invoice_no":"","checks":[],"description":"bench"}' \
  seed seed.lua create_receipt "$extra"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -A client server_ms bytes
for action in list_invoices get_report; do
  client[$action]="$(for _ in 1 2 3 4 5; do
    curl -sk -o /dev/null -w '%{time_total}\n' "$api" -d '{"action":"'"$action"'","token":"'"$TOKEN"'","data":{}}'
  done | awk '{ printf "%.1f\n", $1 * 1000 }' | median)"
  server_ms[$action]="$(grep " $action ok 200 " "$log" | tail -5 | sed -E 's/.* ([0-9.]+)ms user=.*/\1/' | median)"
  bytes[$action]="$(curl -sk "$api" -d '{"action":"'"$action"'","token":"'"$TOKEN"'","data":{}}' | wc -c)"
done
stop_servers

declare -A store_ms
while read -r action ms _; do store_ms[$action]="$ms"; done < <("$stages" "$work/data" 5)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo "$count purchase invoices, $extra sales invoices, $extra receipts; list_invoices ${bytes[list_invoices]} bytes, get_report ${bytes[get_report]} bytes"
printf '%-8s %16s %14s %8s\n' "stage" "list_invoices ms" "get_report ms" "ratio"
printf '%-8s %16s %14s %8s\n' "store" "${store_ms[list_invoices]}" "${store_ms[get_report]}" "$(ratio "${store_ms[get_report]}" "${store_ms[list_invoices]}")"
printf '%-8s %16s %14s %8s\n' "server" "${server_ms[list_invoices]}" "${server_ms[get_report]}" "$(ratio "${server_ms[get_report]}" "${server_ms[list_invoices]}")"
printf '%-8s %16s %14s %8s\n' "client" "${client[list_invoices]}" "${client[get_report]}" "$(ratio "${client[get_report]}" "${client[list_invoices]}")"
