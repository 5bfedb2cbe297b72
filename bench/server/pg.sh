#!/usr/bin/env bash
# Requests per second of the reference server on PostgreSQL beside SQLite, over HTTPS on
# loopback: create_invoice on empty books, and list_invoices with exactly 1,000 and 10,000
# stored invoices (three lines each, stored through the API). SQLite runs one server process
# (its data folder is one office's); PostgreSQL runs one, then two processes on the same
# database. The load is the same in every row: two wrk instances of 4 connections each for 5 s,
# both at the one process or one at each of the two; their figures are summed.
# Usage: bench/server/pg.sh [BUILD_DIR]     (default build-bench; brings its own cluster)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-bench}"
if [ -z "${TARNEL_TEST_PG:-}" ]; then
  exec bash "$root/tests/server/with-postgres.sh" bash "${BASH_SOURCE[0]}" "$build"
fi
source "$here/common.sh"

books=0
# Fresh, empty books for BACKEND (sqlite|postgres); sets ARGS to the options that name them.
fresh_books() {
  books=$((books + 1))
  mkdir -p -m 700 "$work/data$books"
  ARGS=(--data "$work/data$books")
  if [ "$1" = postgres ]; then
    psql -q "$TARNEL_TEST_PG dbname=postgres" -c "CREATE DATABASE bench_$books" >/dev/null
    ARGS+=(--db "$TARNEL_TEST_PG dbname=bench_$books")
  fi
  add_bench_user "$server" "${ARGS[@]}"
}

# Starts COUNT server processes on the books in ARGS, one after the other (the first makes the
# certificate); sets PORTS and exports TOKEN, a session valid on all of them.
start() {
  local i
  PORTS=()
  for i in $(seq "$1"); do
    start_server "$server" "$work/log$books-$i" "${ARGS[@]}"
    PORTS+=("$port")
  done
  TOKEN="$(sign_in "${PORTS[0]}")" || exit 1
  export TOKEN
}
api() { echo "https://127.0.0.1:$1/accounting/api.php"; }

# Two wrk instances at once, at the first process or one at each; the summed requests/s.
load() {
  local script="$1" a="${PORTS[0]}" b="${PORTS[${#PORTS[@]}-1]}"
  wrk -t1 -c4 -d5s -s "$here/$script" "$(api "$a")" >"$work/wrk1" 2>&1 &
  local w1=$!
  wrk -t1 -c4 -d5s -s "$here/$script" "$(api "$b")" >"$work/wrk2" 2>&1
  wait "$w1"
  if grep -q "Non-2xx" "$work/wrk1" "$work/wrk2"; then echo "refused requests during $script" >&2; exit 1; fi
  awk '/Requests\/sec/ { s += $2 } END { printf "%.0f", s }' "$work/wrk1" "$work/wrk2"
}

# Adds N invoices through four connections (N a multiple of 4): each wrk thread stops after its
# share, and wrk itself is ended once the first process has logged them all.
seed() {
  local log="$work/log$books-1"
  seed_until 4 $(($1 / 4)) create.lua "$(api "${PORTS[0]}")" "$log" create_invoice $(($(logged "$log" create_invoice) + $1))
}
stored() {
  curl -sk "$(api "${PORTS[0]}")" -d '{"action":"list_invoices","token":"'"$TOKEN"'","data":{}}' |
    grep -o '"invoice_no"' | wc -l
}

declare -A fig
for backend in sqlite postgres; do
  for procs in 1 2; do
    [ "$backend" = sqlite ] && [ "$procs" = 2 ] && continue
    fresh_books "$backend"
    start "$procs"
    fig[$backend,$procs,create]="$(load create.lua)"
    stop_servers
    fresh_books "$backend"
    start "$procs"
    seed 1000
    fig[$backend,$procs,n1]="$(stored)"
    fig[$backend,$procs,list1]="$(load list.lua)"
    seed 9000
    fig[$backend,$procs,n2]="$(stored)"
    fig[$backend,$procs,list2]="$(load list.lua)"
    stop_servers
  done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
row() {  # name, figure key
  local s="${fig[sqlite,1,$2]}" p1="${fig[postgres,1,$2]}" p2="${fig[postgres,2,$2]}"
  printf '%-42s %10s %10s %10s %9s %9s\n' "$1" "$s" "$p1" "$p2" "$(ratio "$p1" "$s")" "$(ratio "$p2" "$s")"
}
printf '%-42s %10s %10s %10s %9s %9s\n' "requests/s" "SQLite" "PG 1 proc" "PG 2 procs" "PG1/SQL" "PG2/SQL"
row "create_invoice (3 lines)" create
row "list_invoices (${fig[sqlite,1,n1]}/${fig[postgres,1,n1]}/${fig[postgres,2,n1]} stored)" list1
row "list_invoices (${fig[sqlite,1,n2]}/${fig[postgres,1,n2]}/${fig[postgres,2,n2]} stored)" list2
echo "baseline: SQLite, one process; each row 2 x wrk -t1 -c4 -d5s, HTTPS on loopback; $(nproc) cores shared by"
echo "the servers, PostgreSQL (private cluster, fsync on) and wrk"
