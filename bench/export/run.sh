#!/usr/bin/env bash
# ExportReport of 100,000 rows against the floor: a minimal libxlsxwriter program writing the
# same sheet from the same rows in memory. Both run alternately, five times each, in this
# run; the medians are compared. Goal: at most 1.2x the floor's time and at most 10 MB more
# peak memory. Usage: bench/export/run.sh [BUILD_DIR]  (default: build)
set -euo pipefail
build="${1:-build}"
ours="$build/bench/export/export_report_bench"
floor="$build/bench/export/export_floor_bench"
for b in "$ours" "$floor"; do
  if [ ! -x "$b" ]; then
    echo "$(basename "$b") not built in $build (cmake --build $build --target $(basename "$b"))" >&2
    exit 1
  fi
done
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

runs=5
for i in $(seq "$runs"); do
  TMPDIR="$tmp" "$ours" >>"$tmp/ours.txt"
  TMPDIR="$tmp" "$floor" "$tmp/floor.xlsx" >>"$tmp/floor.txt"
done

# field FILE NAME -> the values of NAME=, one a line
field() { sed -n "s/.*$2=\([0-9.]*\).*/\1/p" "$1"; }
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

ot=$(field "$tmp/ours.txt" seconds | median)
ft=$(field "$tmp/floor.txt" seconds | median)
om=$(field "$tmp/ours.txt" maxrss_kb | median)
fm=$(field "$tmp/floor.txt" maxrss_kb | median)
awk -v ot="$ot" -v ft="$ft" -v om="$om" -v fm="$fm" 'BEGIN {
  printf "rows: 100000, runs: %d each, medians\n", '"$runs"'
  printf "ExportReport   %.3f s  peak %6.1f MB\n", ot, om / 1024
  printf "floor          %.3f s  peak %6.1f MB\n", ft, fm / 1024
  ratio = ot / ft; extra = (om - fm) / 1024
  printf "time ratio     %.2fx  (goal <= 1.20x) %s\n", ratio, ratio <= 1.2 ? "ok" : "OVER"
  printf "extra memory   %+.1f MB (goal <= 10 MB) %s\n", extra, extra <= 10 ? "ok" : "OVER"
}'
