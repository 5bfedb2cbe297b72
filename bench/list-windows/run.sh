#!/usr/bin/env bash
# The purchase-invoice list in the real window with windows beside the whole list (see
# measure.mjs): bench/list-windows/run.sh BUILD_DIR [COUNT ...]   (default 100000 1000000)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-build-bench}"
shift || true
exec node "$here/measure.mjs" "$build" "$@"
