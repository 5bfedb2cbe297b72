#!/usr/bin/env bash
# The cheque page with 50,000 cheques beside the purchase-invoice list with 50,000 invoices, in
# headless Chromium: entering the page with its list already fetched, each keystroke of the live
# filter (down to a handful of rows and back), each quick filter of the cheque page, and how
# many rows the document holds. Prints medians and the cheque page's ratio to the list.
# Usage: bench/cheques/run.sh [ignored build dir]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec bash "$here/../with-page-build.sh" "$here/bench.mjs"
