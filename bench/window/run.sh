#!/usr/bin/env bash
# Window benchmark against its bare-window baseline:  bench/window/run.sh BUILD_DIR [RUNS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
exec node "$here/measure.mjs" "${1:-build}" "${2:-5}"
