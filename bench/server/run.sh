#!/usr/bin/env bash
# Requests per second of the reference server over HTTPS on loopback (wrk, 5 s each):
# create_invoice, and list_invoices with 1,000 stored invoices, each beside a baseline run of
# the cheapest request on the same server and TLS stack (GET of the manifest), plus its RSS;
# update_record with the version check beside the same save without a version.
# Then bench/server/pg.sh: PostgreSQL with one and two server processes beside SQLite, and
# bench/server/history.sh: creates, updates and lists beside a server that keeps no history, and
# bench/server/cheques.sh: list_cheques with 50,000 cheques beside list_invoices with 10,000, and
# bench/server/money-out.sh: list_purchase_balances at 100,000 purchase invoices and list_cheques
# with 50,000 received and 50,000 issued cheques beside list_invoices on the same books, and
# bench/server/report.sh: get_report beside list_invoices at 10,000 and 100,000, stage by stage, and
# bench/server/create-beside-reads.sh: a create's time idle and beside a running list_invoices and
# get_report of 100,000 invoices, and
# bench/server/against-revision.sh: the lists, the report and creates at 10,000 and 100,000 records
# beside the server of the parent revision (or of BASELINE_REV), on both engines.
# Usage: bench/server/run.sh [BUILD_DIR]     (default build-bench)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-bench}"
source "$here/common.sh"

# Starts the server on a fresh folder with a bench user and exports TOKEN, a live session.
start() {
  mkdir -p -m 700 "$work/data"
  add_bench_user "$server" --data "$work/data"
  start_server "$server" "$work/log" --data "$work/data"
  TOKEN="$(sign_in "$port")" || exit 1
  export TOKEN
}
rss() { awk '/^VmRSS/ {print $2 " kB"}' "/proc/$pid/status"; }
peak() { awk '/^VmHWM/ {print $2 " kB"}' "/proc/$pid/status"; }
rps() { awk '/Requests\/sec/ {print $2}'; }
api() { echo "https://127.0.0.1:$port/accounting/api.php"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "n/a" }'; }

run_wrk() { wrk -t2 -c4 -d5s "$@" 2>&1; }

# create_invoice on an empty store.
start
idle_rss="$(rss)"
base1="$(run_wrk "https://127.0.0.1:$port/accounting/lastet.json" | rps)"
create="$(run_wrk -s "$here/create.lua" "$(api)" | rps)"
create_rss="$(rss)"
stop_servers

# list_invoices with exactly 1,000 invoices (three lines each), stored through the API.
rm -rf "$work/data"
start
seed_until 1 1000 create.lua "$(api)" "$work/log" create_invoice 1000
stored="$(curl -sk "$(api)" -d '{"action":"list_invoices","token":"'"$TOKEN"'","data":{}}' | grep -o '"invoice_no"' | wc -l)"
base2="$(run_wrk "https://127.0.0.1:$port/accounting/lastet.json" | rps)"
list="$(run_wrk -s "$here/list.lua" "$(api)" | rps)"
list_rss="$(rss)"
list_peak="$(peak)"
stop_servers

# update_record of one invoice, one desk saving after another (-c1): with the version check
# beside the same save without a version.
rm -rf "$work/data"
start
SEED_COUNT=1 wrk -t1 -c1 -d5s -s "$here/create.lua" "$(api)" >/dev/null 2>&1
plain="$(wrk -t1 -c1 -d5s -s "$here/update.lua" "$(api)" 2>&1 | rps)"
checked="$(VERSIONED=1 wrk -t1 -c1 -d5s -s "$here/update.lua" "$(api)" 2>&1 | rps)"
stop_servers

printf '%-34s %12s %14s %8s\n' "request" "req/s" "baseline req/s" "ratio"
printf '%-34s %12s %14s %8s\n' "create_invoice (3 lines)" "$create" "$base1" "$(ratio "$create" "$base1")"
printf '%-34s %12s %14s %8s\n' "list_invoices ($stored stored)" "$list" "$base2" "$(ratio "$list" "$base2")"
printf '%-34s %12s %14s %8s\n' "update_record with version" "$checked" "$plain" "$(ratio "$checked" "$plain")"
echo "baseline: GET /accounting/lastet.json on the same server; wrk -t2 -c4 -d5s, HTTPS on loopback"
echo "update_record's baseline: the same save without a version; wrk -t1 -c1 -d5s"
echo "server RSS: idle $idle_rss, after create run $create_rss, after list run $list_rss (peak $list_peak)"

# The same requests on PostgreSQL, one and two server processes, beside SQLite.
echo
bash "$here/pg.sh" "$build"

# What the history costs: the same creates, updates and lists beside a server without it.
echo
bash "$here/history.sh" "$build"

# list_cheques with 50,000 cheques beside list_invoices with 10,000 invoices.
echo
bash "$here/cheques.sh" "$build"

# Money out at 100,000 purchase invoices: the balances and both kinds of cheques beside list_invoices.
echo
bash "$here/money-out.sh" "$build" 100000

# get_report beside list_invoices on the same books, stage by stage.
echo
bash "$here/report.sh" "$build" 10000 2000
echo
bash "$here/report.sh" "$build" 100000 20000

# A create idle and beside a running list_invoices and get_report, on both engines.
echo
bash "$here/create-beside-reads.sh" "$build" 100000

# The lists, the report and creates beside the server of the revision before (or BASELINE_REV).
echo
bash "$here/against-revision.sh" "$build" "${BASELINE_REV:-HEAD^}"
