#!/usr/bin/env bash
# Load path benchmark (server, host, bridge, page) in the real window:
#   bench/loadpath/run.sh BUILD_DIR [COUNT ...]      (default 10000)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-build-bench}"
shift || true
exec node "$here/measure.mjs" "$build" "$@"
