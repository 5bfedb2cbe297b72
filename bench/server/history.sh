#!/usr/bin/env bash
# What the history costs: requests per second of create_invoice and update_record (three-line
# purchase invoices) and of list_invoices with exactly 10,000 stored invoices, on SQLite and on
# PostgreSQL, each beside the same work on a baseline server that keeps no history (a build of
# the revision before it, running at the same time, the two measured in turn), over HTTPS on
# loopback; and what the books grow by per update.
# Usage: bench/server/history.sh [BUILD_DIR] [BASELINE_REV]
#   BUILD_DIR     holds the server under test (default build-bench)
#   BASELINE_REV  the revision whose server is the baseline, built once into
#                 BUILD_DIR/history-baseline (default: the parent of the commit that added the
#                 history table)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-bench}"
build="$(cd "$build" && pwd)"
if [ -z "${TARNEL_TEST_PG:-}" ]; then
  exec bash "$root/tests/server/with-postgres.sh" bash "${BASH_SOURCE[0]}" "$@"
fi
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed" >&2; exit 1; }
source "$here/common.sh"

rev="${2:-$(git -C "$root" log --format=%H -1 -S'CREATE TABLE history' -- server/db.cpp)^}"
baseline_dir="$build/history-baseline"
baseline="$baseline_dir/out/server/accounting-server"
if [ ! -x "$baseline" ]; then
  echo "building the baseline server of $rev into $baseline_dir (once)" >&2
  rm -rf "$baseline_dir/src" && mkdir -p "$baseline_dir/src"
  git -C "$root" archive "$rev" | tar -x -C "$baseline_dir/src"
  cmake -S "$baseline_dir/src" -B "$baseline_dir/out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNEL_GUI=OFF -DTARNEL_TESTS=OFF -DTARNEL_BENCH=OFF >/dev/null
  cmake --build "$baseline_dir/out" --target accounting-server >/dev/null
fi


books=0
# Fresh books for BIN on BACKEND (sqlite|postgres) with the server started on them; sets the
# side's ARGS, PORT, LOG, DB (PostgreSQL's database name) and TOKEN, prefixed by SIDE_.
start() {
  local side="$1" bin="$2" backend="$3" port="" log token
  books=$((books + 1))
  mkdir -p -m 700 "$work/data$books"
  local args=(--data "$work/data$books")
  if [ "$backend" = postgres ]; then
    psql -q "$TARNEL_TEST_PG dbname=postgres" -c "CREATE DATABASE hbench_$books" >/dev/null
    args+=(--db "$TARNEL_TEST_PG dbname=hbench_$books")
  fi
  add_bench_user "$bin" "${args[@]}"
  log="$work/log$books"
  start_server "$bin" "$log" "${args[@]}"
  printf -v "${side}_PID" %s "$pid"
  token="$(sign_in "$port")" || exit 1
  printf -v "${side}_PORT" %s "$port"
  printf -v "${side}_LOG" %s "$log"
  printf -v "${side}_BOOKS" %s "$books"
  printf -v "${side}_TOKEN" %s "$token"
}
# Points the helpers below at one side's server.
use() {
  local side="$1" v
  v="${side}_PORT"; PORT="${!v}"
  v="${side}_LOG"; LOG="${!v}"
  v="${side}_BOOKS"; BOOKS="${!v}"
  v="${side}_TOKEN"; TOKEN="${!v}"
  v="${side}_PID"; PID="${!v}"
  export TOKEN
}
# The CPU time the server process has used, in clock ticks.
ticks() { awk '{print $14 + $15}' "/proc/$PID/stat"; }
api() { echo "https://127.0.0.1:$PORT/accounting/api.php"; }
rps() {
  local out
  out="$(wrk -t2 -c4 -d3s -s "$here/$1" "$(api)" 2>&1)"
  if grep -q "Non-2xx" <<<"$out"; then echo "refused requests during $1" >&2; exit 1; fi
  awk '/Requests\/sec/ {printf "%.0f", $2}' <<<"$out"
}
# SCRIPT's requests/s on each side, five runs of 3 s taken in turn, so that whatever else the
# machine does weighs on both alike; each side's median.
# Also each side's CPU time per request of ACTION (the server process only), over all five runs.
both() {
  local script="$1" key="$2" action="$3" side i runs t0 n0
  declare -A got=() cpu=() count=()
  for i in 1 2 3 4 5; do
    for side in base new; do
      use "$side"
      t0="$(ticks)"
      n0="$(logged "$LOG" "$action")"
      got[$side]+="$(rps "$script") "
      cpu[$side]=$((${cpu[$side]:-0} + $(ticks) - t0))
      count[$side]=$((${count[$side]:-0} + $(logged "$LOG" "$action") - n0))
    done
  done
  for side in base new; do
    runs="$(tr ' ' '\n' <<<"${got[$side]}" | grep . | sort -n | sed -n 3p)"
    fig[$backend,$side,$key]="$runs"
    fig[$backend,$side,$key,cpu]="$(awk -v t="${cpu[$side]}" -v n="${count[$side]}" -v hz="$(getconf CLK_TCK)" \
      'BEGIN { if (n > 0) printf "%.2f", t * 1000 / hz / n; else print "n/a" }')"
  done
}
# Exactly N more answers of SCRIPT (ACTION ok in the log): four connections, then one.
exactly() {
  local script="$1" action="$2" n="$3" want
  [ "$n" -gt 0 ] || return 0
  want=$(($(logged "$LOG" "$action") + n))
  [ $((n / 4)) -gt 0 ] && seed_until 4 $((n / 4)) "$script" "$(api)" "$LOG" "$action" $((want - n % 4))
  [ $((n % 4)) -gt 0 ] && seed_until 1 $((n % 4)) "$script" "$(api)" "$LOG" "$action" "$want"
  return 0
}
# Bytes the books use (SQLite: pages in use; PostgreSQL: the database's files).
used() {
  if [ "$backend" = postgres ]; then
    psql -qtA "$TARNEL_TEST_PG dbname=hbench_$BOOKS" -c "SELECT pg_database_size(current_database())"
  else
    sqlite3 "$work/data$BOOKS/accounting.db" \
      "SELECT (p.page_count - f.freelist_count) * s.page_size FROM pragma_page_count p, pragma_freelist_count f, pragma_page_size s"
  fi
}
history_bytes() {
  if [ "$backend" = postgres ]; then
    psql -qtA "$TARNEL_TEST_PG dbname=hbench_$BOOKS" -c "SELECT pg_total_relation_size('history')"
  else
    sqlite3 "$work/data$BOOKS/accounting.db" \
      "SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name IN (SELECT name FROM sqlite_master WHERE tbl_name = 'history')"
  fi
}

declare -A fig
pids=()
for backend in sqlite postgres; do
  # Creates on empty books; then on fresh books of 100 invoices, updates, and the list once
  # both hold exactly 10,000.
  start base "$baseline" "$backend"
  start new "$server" "$backend"
  both create.lua create create_invoice
  stop_servers
  start base "$baseline" "$backend"
  start new "$server" "$backend"
  for side in base new; do
    use "$side"
    exactly create.lua create_invoice 100
  done
  both update-spread.lua update update_record
  # Growth: 1,000 more updates of the same invoices on each side.
  for side in base new; do
    use "$side"
    before="$(used)"
    hbefore=0
    [ "$side" = new ] && hbefore="$(history_bytes)"
    RECORDS=100 exactly update-spread.lua update_record 1000
    fig[$backend,$side,grow]=$((($(used) - before) / 1000))
    [ "$side" = new ] && fig[$backend,hist]=$((($(history_bytes) - hbefore) / 1000))
    exactly create.lua create_invoice $((10000 - $(logged "$LOG" create_invoice)))
    fig[$backend,$side,n]="$(curl -sk "$(api)" -d '{"action":"list_invoices","token":"'"$TOKEN"'","data":{}}' |
      grep -o '"invoice_no"' | wc -l)"
  done
  both list.lua list list_invoices
  stop_servers
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
printf '%-40s %10s %10s %7s %10s %10s %7s\n' "requests/s" "SQLite" "baseline" "ratio" "PG" "baseline" "ratio"
row() {  # name, figure key
  local s="${fig[sqlite,new,$2]}" sb="${fig[sqlite,base,$2]}" p="${fig[postgres,new,$2]}" pb="${fig[postgres,base,$2]}"
  printf '%-40s %10s %10s %7s %10s %10s %7s\n' "$1" "$s" "$sb" "$(ratio "$s" "$sb")" "$p" "$pb" "$(ratio "$p" "$pb")"
}
row "create_invoice (3 lines)" create
row "update_record (3 lines, 100 invoices)" update
row "list_invoices (${fig[sqlite,new,n]}/${fig[sqlite,base,n]}/${fig[postgres,new,n]}/${fig[postgres,base,n]} stored)" list
echo
printf '%-40s %10s %10s %7s %10s %10s %7s\n' "server CPU ms per request" "SQLite" "baseline" "ratio" "PG" "baseline" "ratio"
row "create_invoice" create,cpu
row "update_record" update,cpu
row "list_invoices" list,cpu
echo "baseline: the same requests on a server without the history ($rev), running beside it on books of"
echo "its own; each figure the median of five wrk -t2 -c4 -d3s runs taken in turn with the baseline's,"
echo "HTTPS on loopback; $(nproc) cores shared by both servers, PostgreSQL (private cluster, fsync on) and wrk"
echo
echo "growth per update of a three-line invoice (1,000 updates):"
echo "  SQLite: ${fig[sqlite,new,grow]} bytes (baseline ${fig[sqlite,base,grow]}); of it the history table and its indexes: ${fig[sqlite,hist]}"
echo "  PostgreSQL: ${fig[postgres,new,grow]} bytes (baseline ${fig[postgres,base,grow]}, dead rows until vacuumed);" \
  "the history table, its TOAST and indexes: ${fig[postgres,hist]}"
