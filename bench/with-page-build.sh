#!/usr/bin/env bash
# Builds the page into a temporary folder and runs the page benchmark BENCH_MJS on it:
#   bench/with-page-build.sh BENCH_MJS      (node BENCH_MJS DIST_DIR WORK_DIR)
set -euo pipefail
front="$(cd "$(dirname "$0")/../frontend" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
(cd "$front" && npx vite build --outDir "$out/dist" --emptyOutDir --logLevel error)
node "$1" "$out/dist" "$out"
