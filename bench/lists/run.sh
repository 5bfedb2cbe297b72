#!/usr/bin/env bash
# The purchase-invoice list with 10,000 cached invoices: the time to draw every row, and the
# time per keystroke of the live filter (down to ~100 rows and back to all), in headless
# Chromium and in WebKitGTK (its MiniBrowser under Xvfb, through WebKitWebDriver), each beside a
# baseline renderer that builds the same rows element by element with one handler per button.
# Usage: bench/lists/run.sh [ignored build dir]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
front="$here/../../frontend"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
(cd "$front" && npx vite build --outDir "$out/dist" --emptyOutDir --logLevel error)
exec node "$here/bench.mjs" "$out/dist" "$out"
